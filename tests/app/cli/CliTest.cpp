// The command line against simulated interfaces and the reference server's
// answers on loopback, in virtual time, driven through its argument parsing.
#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/cli/CliEvents.h"
#include "app/cli/CliExitCodes.h"
#include "app/cli/CliOutput.h"
#include "app/cli/CliProgram.h"
#include "app/cli/Interruption.h"
#include "app/cli/Utf8Text.h"
#include "device/ForwardingDriver.h"
#include "platform/Codepage.h"
#include "platform/ProgramDirectory.h"
#include "simulator/SimulatedInterface.h"
#include "tests/support/JsonSchemaSubset.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UnwritableFiles.h"
#include "tests/workflows/ScriptedServer.h"
#include "tests/workflows/SignedSamples.h"
#include "tests/workflows/TestRepository.h"
#include "update_server/ReplyBuilder.h"
#include "wire/device/CommandPayloads.h"
#include "workflows/UpdateWorkflows.h"

namespace torvik::test {
namespace {

using nlohmann::json;
using namespace torvik::cli;

// Every event's time stamp: 2024-02-29 12:00:00.250 UTC.
const std::chrono::system_clock::time_point kEventTime{std::chrono::milliseconds(1709208000250)};
// The text every event's "time" field must carry when the clock reads kEventTime, in UTC with
// milliseconds; ReadoutsCarryTheirFields compares a whole event against it, so the two constants
// must change together.
constexpr const char* kEventTimeText = "2024-02-29T12:00:00.250Z";

// Builds the served repository with V3.01 first (part one of 30000 bytes) and V3.00 second. Tests
// depend on that order: firmware[0] is V3.01, the version an update without a version writes and
// the one the catalogue's info text calls latest, and firmware[1] is V3.00.
std::shared_ptr<const FirmwareRepository> Repository() {
    auto repository = std::make_shared<FirmwareRepository>(
        *MakeRepository({MakeVersion({.name = "V3.01", .partOneBytes = 30000}, 1), MakeVersion({.name = "V3.00"}, 2)}));
    // Listed only by "versions --internal", which ReadoutsCarryTheirFields expects to return
    // exactly ["V3.02"].
    repository->internalVersions = {"V3.02"};
    return repository;
}

// Unplugs its interface at the `afterWrites`th write, as a cable pulled mid-update.
class CPullAfterWrites final : public CForwardingDriver {
public:
    // left_ counts the writes still to pass before the unplug; the simulator is also kept as
    // itself, since Unplug is called on it rather than on the driver.
    CPullAfterWrites(CSimulatedInterface& unit, int afterWrites)
        : CForwardingDriver(unit), unit_(unit), left_(afterWrites) {}
    DriverResult Write(DriverHandle h, std::span<const std::uint8_t> b, std::uint32_t& w) override {
        // Pre-decrement with afterWrites 30: writes 1 to 29 take left_ from 29 down to 1 and pass
        // untouched; write 30 takes it to 0, unplugs, and is then forwarded to an interface
        // already gone. Later writes run left_ below zero, so the unplug happens once.
        if (--left_ == 0) unit_.Unplug();
        return CForwardingDriver::Write(h, b, w);
    }

private:
    // Referenced, not owned: the fixture's units vector owns the simulator, and it must outlive
    // this wrapper's use in the run.
    CSimulatedInterface& unit_;
    int left_;
};

// Interrupts the command at the `afterWrites`th write, as Ctrl-C pressed mid-update.
class CInterruptAfterWrites final : public CForwardingDriver {
public:
    // Wraps any driver, not only a simulator, because it only raises the interruption and never
    // touches the interface itself.
    CInterruptAfterWrites(IDeviceDriver& unit, CInterruption& interruption, ConsoleInterrupt kind, int afterWrites)
        : CForwardingDriver(unit), interruption_(interruption), kind_(kind), left_(afterWrites) {}
    DriverResult Write(DriverHandle h, std::span<const std::uint8_t> b, std::uint32_t& w) override {
        // The interruption is requested before the write is forwarded, so the write in flight
        // still reaches the interface; the interrupted-update test expects that record to finish
        // before the command stops.
        if (--left_ == 0) interruption_.Request(kind_);
        return CForwardingDriver::Write(h, b, w);
    }

private:
    CInterruption& interruption_;
    ConsoleInterrupt kind_;
    int left_;
};

// Unplugs its interface when the tool opens it: listed, then gone.
class CUnplugAtOpen final : public CForwardingDriver {
public:
    // Both open paths unplug first, so the interface has already been listed when it vanishes,
    // whether the command opens it by serial or by description.
    explicit CUnplugAtOpen(CSimulatedInterface& unit) : CForwardingDriver(unit), unit_(unit) {}
    DriverResult OpenBySerial(std::string_view serial, DriverHandle& handle) override {
        unit_.Unplug();
        return CForwardingDriver::OpenBySerial(serial, handle);
    }
    DriverResult OpenByDescription(std::string_view description, DriverHandle& handle) override {
        unit_.Unplug();
        return CForwardingDriver::OpenByDescription(description, handle);
    }

private:
    CSimulatedInterface& unit_;
};

// Interfaces, the server and the command, on one virtual clock; the files
// beside the program go into a folder of the test's own.
class CliTest : public ::testing::Test {
protected:
    // The program directory is process-wide; pointing it at this test's folder, with the trailing
    // slash, keeps files the command writes beside the program (the trace, logs saved without
    // --output) out of the real program folder and out of other tests.
    void SetUp() override { OverrideProgramDirectory(dir.path().string() + "/"); }
    // Both overrides outlive the fixture unless reset here: the program directory goes back to its
    // default and the wire code page set by
    // AVersionTheWireCannotWriteIsRefusedBeforeAnythingIsAsked is cleared, so neither leaks into
    // the next test.
    void TearDown() override {
        OverrideProgramDirectory("");
        OverrideWireCodepage(std::nullopt);
    }

    // Numbers from units.size() + 1, so the third unit added is FT03 on /dev/ttyUSB3 with serial
    // TV12345673, and after units.clear() numbering restarts at FT01. Tests rely on these names,
    // e.g. info's serial is "TV1234567" plus the device name from its fourth character. The driver
    // entry is pushed at the same index as its unit, so drivers[i] can be swapped for a wrapper
    // around units[i]; the unique_ptr keeps each simulator at one address as the vector grows.
    CSimulatedInterface& AddUnit() {
        const std::string n = std::to_string(units.size() + 1);
        auto unit = std::make_unique<CSimulatedInterface>(clock);
        unit->SetChipSerial("FT0" + n, "/dev/ttyUSB" + n);
        unit->SetSerial("TV1234567" + n);
        unit->SetFirmwareVersion("V1.00");
        unit->SetHardwareVersion("HW-3");
        drivers.emplace_back(*unit);
        units.push_back(std::move(unit));
        return *units.back();
    }

    // The program over this test's interfaces and its server on loopback.
    CliProgram Program() {
        // The two factories run when the command asks for them, not here: the server settings read
        // `port` at call time, so a test may change port after the fixture is built, and the
        // interface bay is built over `drivers` as it stands then, so swaps into drivers before
        // Run take effect.
        return CliProgram{{"torvik-update", false},
                          clock,
                          beep,
                          trust,
                          [this](const CliOptions&) {
                              ServerSettings settings;
                              settings.address = "127.0.0.1";
                              settings.port = port;
                              settings.receiveLimitMs = 10000;
                              return settings;
                          },
                          [this](const CliOptions&) { return CInterfaceBay(drivers); },
                          false};
    }

    // Clears both streams first, so each run's checks see only that run's output. Every setting
    // the fixture holds is copied into a fresh program on each call, and `now` is fixed so each
    // event's time is kEventTimeText.
    int Run(std::vector<std::string> arguments) {
        out.str({});
        err.str({});
        CliProgram program = Program();
        program.now = [] { return kEventTime; };
        program.variables = variables;
        program.errorTerminal = errorTerminal;
        program.term = term;
        program.interruption = interruption;
        return RunProgram(program, arguments, out, err);
    }

    // Every line of the output, each one JSON object that keeps to the schema.
    std::vector<json> Events() const {
        // The schema is parsed once and shared by every test. Each line is parsed with exceptions
        // off, so a line that is not JSON is reported, together with the line, and kept as a
        // discarded value rather than aborting the test; every schema problem is its own failure.
        static const CJsonSchemaSubset schema(json::parse(std::ifstream(TORVIK_CLI_JSON_SCHEMA)));
        std::vector<json> events;
        std::istringstream lines(out.str());
        for (std::string line; std::getline(lines, line);) {
            events.push_back(json::parse(line, nullptr, false));
            EXPECT_FALSE(events.back().is_discarded()) << line;
            for (const std::string& problem : schema.Problems(events.back())) ADD_FAILURE() << problem << ": " << line;
        }
        return events;
    }

    // Lines with no "event" field compare as "" and are dropped. Each call reparses and
    // revalidates the whole output, so a bad line is reported once per call.
    std::vector<json> EventsOf(const std::string& kind) const {
        std::vector<json> picked;
        for (const json& e : Events()) {
            if (e.value("event", "") == kind) picked.push_back(e);
        }
        return picked;
    }

    CTempDir dir;
    // Starts at tick 1000; UpdateSendsWhatTheDialogSends sets it back to 1000 before the command's
    // run, so both runs start from the same moment.
    CVirtualClock clock{1000};
    CRecordingBeep beep;
    // Default-constructed; tests that need signed samples assign TestFirmwareTrust() before their
    // runs, which each Run picks up because it builds a new program.
    FirmwareTrust trust;  // the unsigned sample repository; see CliSignedUpdate
    // The server dereferences this at every request, so a test that replaces it changes the
    // answers from the next request on.
    std::shared_ptr<const FirmwareRepository> repository = Repository();
    // Changes the server's answers on their way out, when set.
    std::function<void(const ParsedRequest&, std::vector<Bytes>&)> tamper;
    // Answers each request from the current repository, then lets tamper rewrite the records when
    // one is set. The lambda only runs on requests, after construction, but members are
    // initialised in declaration order, so `port` below must stay declared after the server it
    // reads.
    CScriptedServer server{[this](const ParsedRequest& r) {
        std::vector<Bytes> records = AnswerRequest(*repository, r).records;
        if (tamper) tamper(r, records);
        return records;
    }};
    // Read from the server once at construction; ServerFromTheCommandLineOrTheEnvironment
    // overwrites it to point the built-in server at a closed port.
    std::uint16_t port = server.Port();
    std::vector<std::unique_ptr<CSimulatedInterface>> units;
    // Reference wrappers, so assigning drivers[i] a wrapper rebinds that slot rather than copying;
    // the wrapper must stay alive until the run ends, which is why tests keep it in a local or an
    // optional that outlives Run.
    std::vector<std::reference_wrapper<IDeviceDriver>> drivers;
    std::ostringstream out;
    std::ostringstream err;
    CliVariables variables;
    bool errorTerminal = false;
    std::string term = "xterm";
    // Null means the command runs without an interruption source; tests set it to a local and null
    // it again before that local goes away.
    CInterruption* interruption = nullptr;
};

// Two interfaces' live lines on a terminal: each redraw goes back over both
// lines and writes them with their latest stage, percentage and elapsed time;
// a message goes above them, and a finished line keeps its time.
TEST(CliTerminal, KeepsOneLiveLinePerInterface) {
    // Starts at 5000 ticks, so FT01's line begins at 5000 and FT02's at 6000.
    CVirtualClock clock{5000};
    std::ostringstream screen;
    CTerminalOutput output(screen, clock);
    output.Event({{"event", "status"}, {"device", "FT01"}, {"stage", "part-one"}, {"percent", 0}, {"status", "a"}});
    clock.Advance(1000);
    output.Event({{"event", "progress"}, {"device", "FT02"}, {"stage", "part-one"}, {"percent", 5}});
    // Moves the clock to 67000, 61000 past FT02's start; FT02's result at this moment freezes its
    // elapsed time at 01:01.
    clock.Advance(61000);
    output.Event({{"event", "progress"}, {"device", "FT01"}, {"stage", "part-two"}, {"percent", 40}});
    output.Event({{"event", "result"}, {"device", "FT02"}, {"ok", false}, {"failure", 30}, {"status", "x"}});
    // The final redraw happens at 72000: FT01 has run 72000 - 5000 = 67000 ticks, shown as 01:07,
    // while FT02, already finished, still shows 01:01.
    clock.Advance(5000);
    output.Event({{"event", "error"}, {"message", "m"}});

    // Takes the last redraw, which starts by moving the cursor up two lines ("\x1b[2F"); each line
    // is cleared with "\x1b[2K" before it is rewritten, the message above and the two live lines
    // below it.
    const std::string last = screen.str().substr(screen.str().rfind("\x1b[2F"));
    EXPECT_EQ(last,
              "\x1b[2F\x1b[2Kerror: m\n"
              "\x1b[2K[FT01] part-two   40%  01:07  a\n"
              "\x1b[2K[FT02] part-one    5%  01:01  failed (30): x\n");
}

// Exit status, the events written and whether an interface or the server
// heard anything, for the commands' main paths and their bad input.
TEST_F(CliTest, ExitCodesAndJsonLines) {
    // touchesInterface is judged by open attempts on any unit and asksServer by the server's
    // request log growing; a null lastEvent means the run has no --json and its JSON is not
    // checked.
    struct Case {
        const char* name;
        int units;
        std::vector<std::string> arguments;
        int exitCode;
        const char* lastEvent;  // kind of the last JSON line
        bool touchesInterface;
        bool asksServer;
    };
    // "unknown version" asks the server but opens no interface: the version is checked against the
    // catalogue before any interface is opened.
    const Case cases[] = {
        {"versions", 1, {"--json", "versions"}, kExitOk, "summary", false, true},
        {"info", 1, {"--json", "info"}, kExitOk, "summary", true, false},
        {"info, chosen by serial", 2, {"--json", "--device", "FT02", "info"}, kExitOk, "summary", true, false},
        {"info, chosen by port", 2, {"--json", "--port", "ttyUSB2", "info"}, kExitOk, "summary", true, false},
        {"two interfaces, none chosen", 2, {"--json", "info"}, kExitBadArguments, "error", false, false},
        {"no such serial", 1, {"--json", "--device", "FT09", "update"}, kExitDeviceNotFound, "error", false, false},
        {"no interface at all", 0, {"--json", "update"}, kExitDeviceNotFound, "error", false, false},
        {"unknown version", 1, {"--json", "update", "V9.99"}, kExitBadArguments, "error", false, true},
        {"missing output folder",
         1,
         {"--json", "log", "--output", "/no/such/folder/x.bin"},
         kExitBadArguments,
         "error",
         false,
         false},
        {"unknown command", 1, {"flash"}, kExitBadArguments, nullptr, false, false},
        {"mistyped command", 1, {"updte"}, kExitBadArguments, nullptr, false, false},
        {"an empty version (an unset variable)", 1, {"update", ""}, kExitBadArguments, nullptr, false, false},
        {"a blank version", 1, {"update", " "}, kExitBadArguments, nullptr, false, false},
        {"arguments too many", 1, {"update", "V3.01", "V3.00"}, kExitBadArguments, nullptr, false, false},
        {"a host name as server",
         1,
         {"--server", "example.com:5001", "versions"},
         kExitBadArguments,
         nullptr,
         false,
         false},
        {"quiet and verbose", 1, {"-q", "-v", "versions"}, kExitBadArguments, nullptr, false, false},
        {"unknown part", 1, {"update", "--parts", "bootloader"}, kExitBadArguments, nullptr, false, false},
        {"help", 1, {"update", "--help"}, kExitOk, nullptr, false, false},
        {"help as a command", 1, {"help"}, kExitOk, nullptr, false, false},
        {"version", 1, {"-V"}, kExitOk, nullptr, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with its own units, numbered from FT01 again, and the drivers that go
        // with them.
        units.clear();
        drivers.clear();
        for (int i = 0; i < c.units; ++i) AddUnit();
        // The server's request log accumulates across cases, so only requests made by this case's
        // run count.
        const std::size_t requestsBefore = server.Requests().size();
        EXPECT_EQ(Run(c.arguments), c.exitCode) << err.str();
        if (c.lastEvent != nullptr) {
            const std::vector<json> events = Events();
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(events.back()["event"], c.lastEvent);
        }
        // Every failing case must explain itself on standard error, with or without --json.
        if (c.exitCode != kExitOk) {
            EXPECT_FALSE(err.str().empty()) << "a failure says why";
        }
        // Sums open attempts over all units, since a case with two interfaces may open either one.
        std::size_t opens = 0;
        for (const auto& unit : units) opens += unit->OpenAttempts();
        EXPECT_EQ(opens > 0, c.touchesInterface);
        EXPECT_EQ(server.Requests().size() > requestsBefore, c.asksServer);
    }
}

TEST_F(CliTest, ReadoutsCarryTheirFields) {
    AddUnit();
    AddUnit();
    // The internal list replaces the public one in the versions event, while the info text stays
    // the catalogue's, with its CRLF.
    ASSERT_EQ(Run({"--json", "versions", "--internal"}), kExitOk);
    EXPECT_EQ(EventsOf("versions").at(0)["versions"], json({"V3.02"}));
    EXPECT_EQ(EventsOf("versions").at(0)["info"], "Latest: V3.01\r\n");

    ASSERT_EQ(Run({"--json", "devices", "--read"}), kExitOk);
    const std::vector<json> devices = EventsOf("device");
    ASSERT_EQ(devices.size(), 2u);
    // The whole second device event, compared field by field, so an extra or missing field fails
    // too; "device" carries the chip serial and "serial" the unit's own.
    EXPECT_EQ(devices[1], json({{"schema", 1},
                                {"time", kEventTimeText},
                                {"event", "device"},
                                {"port", "/dev/ttyUSB2"},
                                {"device", "FT02"},
                                {"serial", "TV12345672"}}));

    ASSERT_EQ(Run({"--json", "info", "--all"}), kExitOk);
    const std::vector<json> infos = EventsOf("info");
    ASSERT_EQ(infos.size(), 2u);
    for (const json& info : infos) {
        const std::string device = info["device"];
        // "FT02".substr(3) is "2", giving the expected serial TV12345672.
        EXPECT_EQ(info["serial"], "TV1234567" + device.substr(3));
        EXPECT_EQ(info["firmware"], "V1.00");
        EXPECT_EQ(info["hardware"], "HW-3");
    }
}

TEST_F(CliTest, UpdateWritesTheChosenVersionInTheChosenMode) {
    CSimulatedInterface& unit = AddUnit();
    // Part one only, as the dialog's DTC button.
    ASSERT_EQ(Run({"--json", "update", "V3.00", "--parts", "firmware"}), kExitOk) << err.str();
    // ProgrammedBytes(2) must equal V3.00's part one, which sits at firmware[1].
    EXPECT_EQ(unit.ProgrammedBytes(2), repository->firmware[1].partOne);
    // With --parts firmware, ProgrammedBytes(1) must stay empty.
    EXPECT_TRUE(unit.ProgrammedBytes(1).empty()) << "neither part two nor the parameter part";

    // Every progress event belongs to FT01, the only unit.
    std::vector<int> percents;
    for (const json& e : EventsOf("progress")) {
        EXPECT_EQ(e["device"], "FT01");
        percents.push_back(e["percent"]);
    }
    ASSERT_FALSE(percents.empty());
    // Percentages must end at 0, peak at exactly 100 and never fall before the last one; a run
    // reporting 0, 20, 60, 100, 0 passes, while 0, 60, 40, 100, 0 fails.
    EXPECT_EQ(percents.back(), 0) << "the bar back at 0 after success, as in the dialog";
    EXPECT_EQ(*std::max_element(percents.begin(), percents.end()), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end() - 1));
    const json result = EventsOf("result").at(0);
    EXPECT_EQ(result["ok"], true);
    EXPECT_EQ(result["failure"], nullptr);
}

TEST_F(CliTest, AVersionTheWireCannotWriteIsRefusedBeforeAnythingIsAsked) {
    AddUnit();
    // Makes CP1252 the wire code page for this test only; TearDown clears it.
    OverrideWireCodepage(WireCodepage{1252, "CP1252"});
    // The last character has no CP1252 form, so the version cannot be sent and the command must
    // stop as a bad argument.
    EXPECT_EQ(Run({"update", "V3.01中"}), kExitBadArguments);
    EXPECT_NE(err.str().find("code page"), std::string::npos) << err.str();
    // Refusing must come before any server request or interface open.
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(units[0]->OpenAttempts(), 0u);
}

// The log goes to the file --output names, or into the folder it names;
// nothing is left beside the program.
TEST_F(CliTest, LogGoesToTheOutputFile) {
    // CRLF endings are kept, so the saved file must match the retrieved bytes exactly, line
    // endings included.
    const std::string log = "0001 power on\r\n0002 idle\r\n";
    std::filesystem::create_directory(dir.path() / "logs");
    // The same log is fetched twice: once into a named file, once into an existing folder, where
    // the command picks the file name.
    for (const auto& target : {dir.path() / "unit.log", dir.path() / "logs"}) {
        SCOPED_TRACE(target.string());
        units.clear();
        drivers.clear();
        // Each target gets a fresh unit with the same log.
        AddUnit().SetLog(std::vector<std::uint8_t>(log.begin(), log.end()), 8);
        ASSERT_EQ(Run({"--json", "log", "--output", target.string()}), kExitOk) << err.str();
        const json saved = EventsOf("log").at(0);
        const std::filesystem::path file = std::string(saved["file"]);
        // The file path is taken from the log event itself, so both targets are checked through
        // what the command reports.
        EXPECT_EQ(ReadFileText(file), log);
        EXPECT_EQ(saved["bytes"], log.size());
        if (std::filesystem::is_directory(target)) {
            // Compared with equivalent, since the reported path and the target may spell the same
            // folder differently.
            EXPECT_TRUE(std::filesystem::equivalent(file.parent_path(), target)) << file;
        } else {
            EXPECT_EQ(file, target);
        }
        // Not recursive: files inside dir/logs are not listed, so only a log left directly in the
        // program directory fails the check.
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            EXPECT_FALSE(entry.path().filename().string().ends_with("_log.bin")) << entry.path();
        }
    }
}

// A log the folder cannot take fails as a file failure, not with the
// retrieval's success.
TEST_F(CliTest, ALogThatCannotBeSavedFails) {
    // A 500-byte log with a second argument of 50 is set on the unit.
    AddUnit().SetLog(std::vector<std::uint8_t>(500, 0x6B), 50);
    const auto folder = dir.path() / "locked";
    std::filesystem::create_directory(folder);
    CUnwritableFiles locked;
    // The command names a saved log by a local time stamp, so the test cannot know the exact
    // second; it makes unwritable every name from one second before now to sixty after, which
    // covers a run that starts within that window.
    const std::time_t now = std::time(nullptr);
    for (std::time_t t = now - 1; t <= now + 60; ++t) {
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y_%m_%d_%H_%M_%S", std::localtime(&t));
        locked.Add(folder / (std::string(stamp) + "_log.bin"));
    }
    // Retrieval succeeds but saving fails, so the status must be kExitFailed and no log event may
    // be written.
    EXPECT_EQ(Run({"--json", "log", "--output", folder.string()}), kExitFailed);
    EXPECT_TRUE(EventsOf("log").empty());
    const json result = EventsOf("result").at(0);
    EXPECT_EQ(result["ok"], false);
    EXPECT_EQ(result["outcome"], "failed");
    EXPECT_EQ(result["reason"], "the log could not be saved");
    EXPECT_NE(err.str().find("could not be written into"), std::string::npos) << err.str();
}

// An update's failure gives its number and the exit status for its kind:
// the interface or the server out of reach have their own.
TEST_F(CliTest, UpdateFailuresGiveTheirNumberAndExitStatus) {
    // Declared outside the cases so the wrapper outlives the run that uses it, since drivers[0]
    // refers to it; only the first case fills it.
    std::optional<CUnplugAtOpen> unplugging;
    struct Case {
        const char* name;
        std::function<void(CSimulatedInterface&)> arrange;
        std::function<void(const ParsedRequest&, std::vector<Bytes>&)> tamper;
        int failure;
        int exitCode;
        const char* stage;
    };
    const Case cases[] = {
        {"interface gone when opened",
         [&](CSimulatedInterface& unit) {
             // Builds the wrapper around this case's unit and rebinds the unit's driver slot to
             // it.
             unplugging.emplace(unit);
             drivers[0] = *unplugging;
         },
         {},
         1,
         kExitDeviceNotFound,
         "device-info"},
        {"no part two from the server",
         {},
         [](const ParsedRequest& r, std::vector<Bytes>& records) {
             // Empties the server's answer to requests of kind 0x07; the case expects failure 5,
             // stage part-two and the server-unreachable status.
             if (KindOf(r) == 0x07) records.clear();
         },
         5,
         kExitServerUnreachable,
         "part-two"},
        {"part one refused",
         [](CSimulatedInterface& unit) { unit.RefuseNextWriteBlocks(5); },
         {},
         30,
         kExitFailed,
         "part-one"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        units.clear();
        drivers.clear();
        CSimulatedInterface& unit = AddUnit();
        if (c.arrange) c.arrange(unit);
        // Assigned on every case, so a case with no tamper clears the previous case's.
        tamper = c.tamper;
        EXPECT_EQ(Run({"--json", "update"}), c.exitCode) << err.str();
        const json failure = EventsOf("failure").at(0);
        EXPECT_EQ(failure["failure"], c.failure);
        EXPECT_EQ(failure["stage"], c.stage);
        const json result = EventsOf("result").at(0);
        EXPECT_EQ(result["ok"], false);
        // The result event repeats the process's exit status in its "exit" field.
        EXPECT_EQ(result["exit"], c.exitCode);
        EXPECT_EQ(result["failure"], c.failure);
    }
}

// Every percentage is of the part being written, 0 to 100, even for a part
// one whose bar in the window passes 100.
TEST_F(CliTest, PercentagesStayWithinAHundred) {
    // A single version whose part one is 199 × 1024 = 203776 bytes.
    auto large = std::make_shared<FirmwareRepository>(*MakeRepository({MakeVersion({.partOneBytes = 199 * 1024})}));
    // Served from the next request on, since the server reads repository at each request.
    repository = large;
    AddUnit();
    ASSERT_EQ(Run({"--json", "update"}), kExitOk) << err.str();
    int highest = 0;
    for (const json& e : Events()) {
        if (!e.contains("percent")) continue;
        EXPECT_GE(e["percent"], 0) << e;
        EXPECT_LE(e["percent"], 100) << e;
        // Only part one's stage is tracked, so the peak of 100 must come from part one itself.
        if (e.value("stage", "") == "part-one") highest = std::max(highest, e["percent"].get<int>());
    }
    EXPECT_EQ(highest, 100);
}

// On a pipe an update ends in one line, once: the result, with the version
// and the time taken from the outcome.
TEST_F(CliTest, APlainUpdateEndsInOneLine) {
    AddUnit();
    ASSERT_EQ(Run({"update", "V3.00"}), kExitOk) << err.str();
    std::vector<std::string> ends;
    std::istringstream lines(out.str());
    for (std::string line; std::getline(lines, line);) {
        // Only lines for FT01 that begin with "ok" are counted; exactly one such line must be
        // written.
        if (line.starts_with("[FT01] ok")) ends.push_back(line);
    }
    ASSERT_EQ(ends.size(), 1u) << out.str();
    EXPECT_TRUE(ends[0].starts_with("[FT01] ok: updated to V3.00 in ")) << ends[0];
    // The dialog's own success text must not appear in the plain output.
    EXPECT_EQ(out.str().find("更新成功"), std::string::npos) << out.str();
}

// Four interfaces at once; one is pulled out during part one. It fails with
// its failure number, the other three are updated.
TEST_F(CliTest, AllUpdatesEveryInterfaceAndOnePulledOutFailsAlone) {
    for (int i = 0; i < 4; ++i) AddUnit();
    // The third unit, FT03, is unplugged at its 30th write, inside part one.
    CPullAfterWrites pulled(*units[2], 30);
    // Rebinds only slot 2; the other three units keep their own drivers.
    drivers[2] = pulled;

    EXPECT_EQ(Run({"--json", "update", "--all"}), kExitPartialSuccess) << err.str();
    std::map<std::string, json> results;
    // Results are keyed by device, so each interface's result is checked regardless of the order
    // the results arrive in.
    for (const json& r : EventsOf("result")) results[r["device"]] = r;
    ASSERT_EQ(results.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const json& r = results["FT0" + std::to_string(i + 1)];
        if (i == 2) {
            EXPECT_EQ(r["ok"], false);
            EXPECT_EQ(r["exit"], kExitFailed);
            EXPECT_EQ(r["failure"], 30);
        } else {
            EXPECT_EQ(r["ok"], true);
            // Each unit that succeeded must hold V3.01's part one, firmware[0] of the served
            // repository.
            EXPECT_EQ(units[static_cast<std::size_t>(i)]->ProgrammedBytes(2), repository->firmware[0].partOne);
        }
    }
    const auto failures = EventsOf("failure");
    ASSERT_FALSE(failures.empty());
    EXPECT_EQ(failures[0]["device"], "FT03");
    // The failure's status text carries the same number, 30, in parentheses.
    EXPECT_EQ(failures[0]["status"], "更新失败.(30)");
}

// A build trusting the test vendor key updates from the vendor-signed
// sample; from the same sample with part one changed after signing it fails
// with number 15, and an unsigned repository's catalogue offers it nothing,
// both before the interface hears any programming or information write.
TEST_F(CliTest, SignedUpdateWritesOnlyWhatTheVendorSigned) {
    const std::shared_ptr<const FirmwareRepository> vendor = LoadSignedSamples().vendor;
    auto tampered = std::make_shared<FirmwareRepository>(*vendor);
    // Flips the lowest bit of byte 10 in each version's part one, after signing, so the signed
    // content no longer matches.
    for (FirmwareVersion& version : tampered->firmware) version.partOne.at(10) ^= 0x01;
    struct Case {
        const char* name;
        std::shared_ptr<const FirmwareRepository> served;
        int exitCode;
    };
    const Case cases[] = {
        {"signed by the vendor", vendor, kExitOk},
        {"part one changed after signing", tampered, kExitFailed},
        {"unsigned", Repository(), kExitServerUnreachable},
    };
    // Set once before the cases; each Run builds a new program, so all three runs use the test
    // trust.
    trust = TestFirmwareTrust();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        units.clear();
        drivers.clear();
        CSimulatedInterface& unit = AddUnit();
        // The hardware version the signed sample fits; the fixture's default HW-3 is not used
        // here.
        unit.SetHardwareVersion("HW-A3");  // hardware the sample fits
        repository = c.served;
        // The first entry of the served version list is the one an update without a version
        // writes.
        const FirmwareVersion& latest = *c.served->Find(c.served->versions.at(0));

        EXPECT_EQ(Run({"--json", "update"}), c.exitCode) << err.str();
        if (c.exitCode == kExitOk) {
            const json result = EventsOf("result").at(0);
            EXPECT_EQ(result["ok"], true);
            EXPECT_EQ(result["failure"], nullptr);
            EXPECT_EQ(unit.ProgrammedBytes(2), latest.partOne);
            EXPECT_EQ(unit.FirmwareVersion(), latest.name);
        } else {
            if (c.exitCode == kExitFailed) {
                const json result = EventsOf("result").at(0);
                EXPECT_EQ(result["ok"], false);
                EXPECT_EQ(result["failure"], 15);
                EXPECT_EQ(EventsOf("failure").at(0)["status"], "固件校验失败.(15)");
            } else {
                EXPECT_NE(err.str().find("signed catalogue does not vouch for"), std::string::npos) << err.str();
            }
            // None of the writing commands may appear in what the unit received, so both refusals
            // happen before the interface hears a programming or information write.
            const std::vector<std::uint8_t> codes = unit.Record().CommandCodes();
            for (const std::uint8_t writing :
                 {kCmdWriteInfo, kCmdPrepareProgram, kCmdBeginProgram, kCmdWriteBlock, kCmdEndProgram}) {
                EXPECT_EQ(std::count(codes.begin(), codes.end(), writing), 0) << int{writing};
            }
            EXPECT_TRUE(unit.ProgramRuns().empty());
            // The installed version stays untouched on both refusals.
            EXPECT_EQ(unit.FirmwareVersion(), "V1.00");
        }
    }
}

// A signed build over an interface on V2.11: an older version is written
// only with --allow-older, an internal one not from the public list, and a
// catalogue that is not what its snapshot signs offers nothing to write.
TEST_F(CliTest, SignedUpdateChoosesOnlyWhatTheSnapshotAllows) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        // When set, records 1 and 2 of the server's answer to requests of kind 0x05 are swapped,
        // so the catalogue no longer matches what its snapshot signs.
        bool reordered;  // the public list's first two swapped
        int exitCode;
        const char* written;  // the version written, or nothing
    };
    const Case cases[] = {
        {"older", {"update", "V2.01"}, false, kExitBadArguments, nullptr},
        {"older, allowed", {"update", "V2.01", "--allow-older"}, false, kExitOk, "V2.01"},
        {"internal from the public list", {"update", "V2.12"}, false, kExitBadArguments, nullptr},
        {"reordered catalogue", {"update", "--allow-older"}, true, kExitServerUnreachable, nullptr},
    };
    trust = TestFirmwareTrust();
    // Served for every case; only tamper differs between cases.
    repository = LoadSignedSamples().vendor;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        units.clear();
        drivers.clear();
        CSimulatedInterface& unit = AddUnit();
        unit.SetFirmwareVersion("V2.11");
        unit.SetHardwareVersion("HW-A3");
        // Refers to the loop's current case; reset after the loop so the fixture's tamper no
        // longer refers to this test's local cases.
        tamper = [&c](const ParsedRequest& request, std::vector<Bytes>& records) {
            if (c.reordered && KindOf(request) == 0x05) std::swap(records.at(1), records.at(2));
        };
        // --json goes first, ahead of each case's own arguments.
        std::vector<std::string> arguments = {"--json"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());

        EXPECT_EQ(Run(arguments), c.exitCode) << err.str();
        if (c.written) {
            // V2.01 is below the installed V2.11 and is written only with --allow-older.
            EXPECT_EQ(unit.FirmwareVersion(), c.written);
            EXPECT_FALSE(unit.ProgramRuns().empty());
        } else {
            // Without a written version, none of the writing commands may reach the unit.
            const std::vector<std::uint8_t> codes = unit.Record().CommandCodes();
            for (const std::uint8_t writing :
                 {kCmdWriteInfo, kCmdPrepareProgram, kCmdBeginProgram, kCmdWriteBlock, kCmdEndProgram}) {
                EXPECT_EQ(std::count(codes.begin(), codes.end(), writing), 0) << int{writing};
            }
            EXPECT_TRUE(unit.ProgramRuns().empty());
            // The installed version stays V2.11.
            EXPECT_EQ(unit.FirmwareVersion(), "V2.11");
        }
    }
    // Clears the lambda, which points into this test's local array, before the test ends.
    tamper = {};
}

// The dialog's device-information button, its opening catalogue and its
// update button, against the command's info and update: the interface
// receives the same bytes, the server the same requests
// (but for their fresh keys), and the trace has the same lines.
TEST_F(CliTest, UpdateSendsWhatTheDialogSends) {
    // Dialog controls that keep only the progress and the version list, so the update can pick the
    // list's first entry; everything else is accepted and discarded.
    class CControls final : public IDialogControls {
    public:
        void SetControlsEnabled(bool) override {}
        void ShowStatus(const std::u16string&) override {}
        void ShowFailure(const std::u16string&) override {}
        void SetProgress(int p) override { progress = p; }
        int Progress() override { return progress; }
        void SetVersionInfoText(const std::u16string&) override {}
        void SetDeviceInfoText(const std::u16string&) override {}
        void ClearVersions() override { versions.clear(); }
        void AppendVersion(const std::u16string& t) override { versions.push_back(t); }
        void SelectVersion(int) override {}
        int VersionCount() override { return static_cast<int>(versions.size()); }
        bool InternalTestChecked() override { return false; }
        int progress = 0;
        std::vector<std::u16string> versions;
    };

    // Reads the trace lines from log.bin in the given folder and masks each "xor data : " line
    // whole, because each run draws fresh keys and those lines differ even when all else matches.
    const auto traceOf = [](const std::filesystem::path& folder) {
        std::vector<std::string> lines = TraceTexts(folder / "log.bin");
        for (std::string& line : lines) {
            if (line.find("xor data : ") != std::string::npos) line = "xor data : <key>";
        }
        return lines;
    };
    // The server's request log is shared by the dialog and the command, so the command's requests
    // are those after the dialog's count; only each request's fields are compared.
    const auto requestsFrom = [&](std::size_t first) {
        std::vector<std::vector<std::vector<std::uint8_t>>> fields;
        const auto all = server.Requests();
        for (std::size_t i = first; i < all.size(); ++i) fields.push_back(all[i].fields);
        return fields;
    };

    // The dialog.
    CTempDir dialogDir;
    // The dialog writes its trace into its own folder, so the two traces can be compared without
    // mixing.
    OverrideProgramDirectory(dialogDir.path().string() + "/");
    CSimulatedInterface& dialogUnit = AddUnit();
    {
        CControls controls;
        CRecordingBeep dialogBeep;
        ServerSettings settings;
        settings.address = "127.0.0.1";
        settings.port = port;
        settings.receiveLimitMs = 10000;
        // Same server settings as the fixture's Program, so both sides talk to the same loopback
        // server.
        CUpdateWorkflows workflows(controls, dialogUnit, clock, dialogBeep, settings, trust);
        workflows.DeviceInfoTask();
        workflows.CatalogueTask();
        // The update button with the list's first entry selected, as the catalogue leaves it.
        workflows.UpdateTask(UpdateChoice{{true, true}, ChooseVersion(controls.versions.at(0))});
    }
    const auto dialogRequests = requestsFrom(0);
    const std::vector<std::uint8_t> dialogBytes = dialogUnit.WrittenBytes();

    // The command, on a unit alike, from the same moment.
    clock.SetTick(1000);
    OverrideProgramDirectory(dir.path().string() + "/");
    // The fresh unit is again FT01 with the same serials and versions as the dialog's unit.
    units.clear();
    drivers.clear();
    CSimulatedInterface& unit = AddUnit();
    // The command sequence that mirrors the dialog: info for the device-information button, then
    // update.
    ASSERT_EQ(Run({"info"}), kExitOk) << err.str();
    ASSERT_EQ(Run({"update"}), kExitOk) << err.str();

    // The unit must receive exactly the same bytes, in the same order.
    EXPECT_EQ(unit.WrittenBytes(), dialogBytes);
    EXPECT_EQ(requestsFrom(dialogRequests.size()), dialogRequests);
    const auto trace = traceOf(dir.path());
    EXPECT_FALSE(trace.empty());
    // The trace must be non-empty and match line for line once keys are masked.
    EXPECT_EQ(trace, traceOf(dialogDir.path()));
}

// What a user who mistypes or asks for help reads: the hint names what was
// meant, the arguments in their order, each command's help every option that
// applies to it.
TEST_F(CliTest, HelpAndHintsNameWhatWasMeant) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::vector<std::string> saidOnOut;
        std::vector<std::string> saidOnErr;
    };
    const Case cases[] = {
        {{"updte"}, kExitBadArguments, {}, {"unknown command 'updte'", "Did you mean 'update'?"}},
        {{"--json", "verions"}, kExitBadArguments, {}, {"Did you mean 'versions'?"}},
        {{"update", "--jsn"}, kExitBadArguments, {}, {"unknown option '--jsn'", "Did you mean '--json'?"}},
        {{"info", "--read"}, kExitBadArguments, {}, {"'--read' is not an option of 'info'", "devices"}},
        {{"update", "a", "b", "c"}, kExitBadArguments, {}, {"unexpected arguments: b c"}},
        {{}, kExitBadArguments, {}, {"a command is required"}},
        {{"-V"}, kExitOk, {"torvik-update 1.1.6", "\nfirmware keys: " + KeyIdsText(BuiltInFirmwareTrust())}, {}},
        {{"help"}, kExitOk, {"devices", "info", "versions", "update", "log", "Exit status"}, {}},
        {{"help", "update"},
         kExitOk,
         {"torvik-update update", "--json", "--quiet", "--device", "--port", "--server", "--timeout", "--bell",
          "--parts", "--all", "--reinstall", "--allow-older", "--dry-run"},
         {}},
        {{"log", "--help"}, kExitOk, {"--json", "--device", "--port", "--output"}, {}},
        {{"versions", "--help"}, kExitOk, {"--json", "--server", "--timeout", "--internal"}, {}},
        {{"help", "updat"}, kExitBadArguments, {}, {"unknown command 'updat'", "Did you mean 'update'?"}},
    };
    // One unit is present so that any accidental open would be counted.
    AddUnit();
    for (const Case& c : cases) {
        std::string typed;
        // Joins the arguments so each case's trace shows what was typed.
        for (const std::string& a : c.arguments) typed += a + " ";
        SCOPED_TRACE(typed);
        EXPECT_EQ(Run(c.arguments), c.exitCode);
        for (const std::string& text : c.saidOnOut) EXPECT_NE(out.str().find(text), std::string::npos) << text;
        for (const std::string& text : c.saidOnErr) EXPECT_NE(err.str().find(text), std::string::npos) << text;
        if (c.exitCode != kExitOk) {
            // A run that fails must write nothing to standard output.
            EXPECT_EQ(out.str(), "") << "nothing on standard output";
        }
    }
    // No case, help included, may open the interface or ask the server.
    EXPECT_EQ(units[0]->OpenAttempts(), 0u);
    EXPECT_TRUE(server.Requests().empty());
}

// --server and TORVIK_SERVER point the command at another server, the typed
// one first; a closed port is a server that does not answer.
TEST_F(CliTest, ServerFromTheCommandLineOrTheEnvironment) {
    std::uint16_t closed = 0;
    {
        // Starts a server only to learn a free port, then destroys it so nothing listens there.
        CScriptedServer gone{[](const ParsedRequest&) { return std::vector<Bytes>{}; }};
        closed = gone.Port();
    }
    const std::string here = "127.0.0.1:" + std::to_string(server.Port());
    const std::string nowhere = "127.0.0.1:" + std::to_string(closed);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::optional<std::string> variable;
        int exitCode;
    };
    const Case cases[] = {
        {"typed", {"--server", here, "versions"}, std::nullopt, kExitOk},
        {"typed after the command", {"versions", "--server", here}, std::nullopt, kExitOk},
        {"from the environment", {"versions"}, here, kExitOk},
        {"typed outweighs the environment", {"--server", here, "versions"}, nowhere, kExitOk},
        {"a closed port", {"--server", nowhere, "versions"}, std::nullopt, kExitServerUnreachable},
        {"a closed port from the environment", {"versions"}, nowhere, kExitServerUnreachable},
        {"a broken variable", {"versions"}, std::string("server:5001"), kExitBadArguments},
    };
    AddUnit();
    // The built-in server now points at the closed port, so a run succeeds only when --server or
    // the variable points at the live server.
    port = closed;  // the built-in server: none listens
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set per case; nullopt leaves the variable unset.
        variables.server = c.variable;
        EXPECT_EQ(Run(c.arguments), c.exitCode) << err.str();
    }
}

// Data on standard output, progress and diagnostics on standard error; with
// --json every event on standard output; --quiet leaves only the data.
TEST_F(CliTest, DataAndDiagnosticsGoToTheirOwnStreams) {
    AddUnit();
    ASSERT_EQ(Run({"versions"}), kExitOk);
    // rfind with position 0 matches only at the start, so the output must begin with "latest:\n".
    EXPECT_EQ(out.str().rfind("latest:\n", 0), 0u) << out.str();
    // The progress message goes to standard error.
    EXPECT_NE(err.str().find("正在获取版本信息..."), std::string::npos) << err.str();

    ASSERT_EQ(Run({"--quiet", "info"}), kExitOk);
    // With --quiet, only the data lines and the result line remain on standard output, and
    // standard error stays empty.
    EXPECT_EQ(out.str(), "[FT01] serial TV12345671, firmware V1.00, hardware HW-3\n[FT01] ok: 获取设备信息成功\n");
    EXPECT_EQ(err.str(), "");

    ASSERT_EQ(Run({"--json", "info"}), kExitOk);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(Events().back()["event"], "summary");
    EXPECT_GT(EventsOf("status").size(), 0u);
    // With --json and --quiet, status events are dropped but the info event stays.
    ASSERT_EQ(Run({"--json", "--quiet", "info"}), kExitOk);
    EXPECT_TRUE(EventsOf("status").empty());
    EXPECT_EQ(EventsOf("info").size(), 1u);

    // Standard error a terminal: the live lines there, not for TERM=dumb.
    errorTerminal = true;
    ASSERT_EQ(Run({"info"}), kExitOk);
    EXPECT_NE(err.str().find("\x1b["), std::string::npos);
    EXPECT_NE(out.str().find("serial TV12345671"), std::string::npos);
    // With TERM dumb, neither stream may carry an escape sequence.
    term = "dumb";
    ASSERT_EQ(Run({"info"}), kExitOk);
    EXPECT_EQ(err.str().find("\x1b"), std::string::npos) << err.str();
    EXPECT_EQ(out.str().find("\x1b"), std::string::npos);
}

// The success beeps ring only when asked; their time passes either way.
TEST_F(CliTest, TheBellRingsOnlyWhenAsked) {
    AddUnit();
    ASSERT_EQ(Run({"update", "--parts", "firmware"}), kExitOk) << err.str();
    // The beep recorder keeps every beep across runs, so the first run must record none for the
    // count below to belong to the second.
    EXPECT_TRUE(beep.Beeps().empty());
    ASSERT_EQ(Run({"update", "--parts", "firmware", "--bell"}), kExitOk) << err.str();
    // With --bell, the second run rings four success beeps.
    EXPECT_EQ(beep.Beeps().size(), 4u);
}

// Lost output makes a successful command's status non-zero, and standard
// error says so; the work itself is done.
TEST_F(CliTest, LostOutputIsAnErrorAfterTheWork) {
    // With no buffer set, every character written reaches overflow, which fails, so the stream
    // holding it goes bad on the first write.
    class CFullBuffer final : public std::streambuf {
    protected:
        int_type overflow(int_type) override { return traits_type::eof(); }
    };
    CSimulatedInterface& unit = AddUnit();
    CFullBuffer full;
    std::ostream lost(&full);
    // Calls RunProgram directly so that standard output can be the failing stream while standard
    // error is still the fixture's; the work must finish and only then the status reports the lost
    // output.
    EXPECT_EQ(RunProgram(Program(), {"--json", "update", "V3.00", "--parts", "firmware"}, lost, err), kExitOutputLost);
    EXPECT_NE(err.str().find("output was lost (standard output"), std::string::npos) << err.str();
    // V3.00's part one is still written, so the lost output does not stop the work.
    EXPECT_EQ(unit.ProgrammedBytes(2), repository->firmware[1].partOne);
}

// An interrupt is told as it comes, and the command's status says which came.
TEST_F(CliTest, AnInterruptedCommandEndsWithItsSignalsStatus) {
    AddUnit();
    struct Case {
        ConsoleInterrupt kind;
        int exitCode;
    };
    for (const Case& c :
         {Case{ConsoleInterrupt::Interrupt, kExitInterrupted}, Case{ConsoleInterrupt::Terminate, kExitTerminated},
          Case{ConsoleInterrupt::Hangup, kExitInterrupted}}) {
        // A fresh interruption per case; the first request is the one the status reports.
        CInterruption interrupted;
        interrupted.Request(c.kind);
        // A second request, Terminate, must not change the status the first one set.
        interrupted.Request(ConsoleInterrupt::Terminate);  // a later one changes nothing
        interruption = &interrupted;
        // versions is chosen because it needs no interface; the run stops with the first
        // interrupt's status.
        EXPECT_EQ(Run({"--json", "versions"}), c.exitCode);
        EXPECT_TRUE(interrupted.Token().stop_requested());
        ASSERT_FALSE(EventsOf("notice").empty());
        // The first notice must tell the user about interrupting again.
        EXPECT_NE(EventsOf("notice")[0]["message"].get<std::string>().find("interrupt again"), std::string::npos);
    }
    interruption = nullptr;
}

// Ctrl-C (or SIGTERM) in part one: the record in flight is finished, the
// interface let go, its result "interrupted" and a summary follow, stderr
// says how to restore it; the same update again restores it. An interrupt
// before the first write stops with the same result and writes nothing.
TEST_F(CliTest, AnInterruptedUpdateEndsSafelyAndUpdateRestoresIt) {
    struct Case {
        const char* name;
        ConsoleInterrupt kind;
        // With 0, the interrupt is requested before the run and no wrapper is installed.
        int afterWrites;  // 0: before the command starts
        int exitCode;
        bool partOneBegun;
    };
    const Case cases[] = {
        {"Ctrl-C in part one", ConsoleInterrupt::Interrupt, 30, kExitInterrupted, true},
        {"SIGTERM in part one", ConsoleInterrupt::Terminate, 30, kExitTerminated, true},
        {"Ctrl-C before the first write", ConsoleInterrupt::Interrupt, 0, kExitInterrupted, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        units.clear();
        drivers.clear();
        CSimulatedInterface& unit = AddUnit();
        CInterruption interrupted;
        // Declared in the loop body so it stays alive for the whole run, since drivers[0] refers
        // to it.
        std::optional<CInterruptAfterWrites> interrupting;
        if (c.afterWrites > 0) {
            interrupting.emplace(unit, interrupted, c.kind, c.afterWrites);
            drivers[0] = *interrupting;
        } else {
            interrupted.Request(c.kind);
        }
        interruption = &interrupted;
        EXPECT_EQ(Run({"--json", "update", "V3.01"}), c.exitCode) << err.str();
        interruption = nullptr;

        const std::vector<json> events = Events();
        ASSERT_GE(events.size(), 2u);
        // The result is second to last, and the summary is the last event.
        const json& result = events[events.size() - 2];
        EXPECT_EQ(result["event"], "result");
        EXPECT_EQ(result["outcome"], "interrupted");
        EXPECT_EQ(result["reason"], "interrupted");
        EXPECT_EQ(result["exit"], c.exitCode);
        // The summary is compared whole, with its fixed time stamp and the case's exit status.
        EXPECT_EQ(events.back(), Stamped(events::Summary({Command::Update, 0, 0, 1, c.exitCode}), kEventTime));
        // The advice to restore appears only when part one had begun.
        EXPECT_EQ(err.str().find("stays in update mode") != std::string::npos, c.partOneBegun) << err.str();
        if (c.partOneBegun) {
            EXPECT_NE(err.str().find("torvik-update update' again"), std::string::npos) << err.str();
            ASSERT_FALSE(unit.ProgramRuns().empty());
            // Part one was started but not completed, so the bytes must differ from V3.01's part
            // one.
            EXPECT_NE(unit.ProgrammedBytes(2), repository->firmware[0].partOne) << "stopped within part one";
        } else {
            EXPECT_TRUE(unit.ProgramRuns().empty());
        }

        // Rebinds the slot to the bare unit so the repeat update runs with no interrupting
        // wrapper.
        drivers[0] = unit;
        ASSERT_EQ(Run({"--json", "update", "V3.01"}), kExitOk) << err.str();
        // The repeat run must complete V3.01 on the same unit.
        EXPECT_EQ(unit.ProgrammedBytes(2), repository->firmware[0].partOne);
        EXPECT_EQ(unit.FirmwareVersion(), "V3.01");
    }
}

// The version installed needs --reinstall and an older one --allow-older;
// without them nothing is written and the status is 2. Versions the server
// lists are ordered by their place in its list, others by their numbers.
// --dry-run names what would be written and writes nothing.
TEST_F(CliTest, OnlyANewerVersionIsWrittenUnlessAsked) {
    struct Case {
        const char* installed;
        std::vector<std::string> arguments;
        int exitCode;
        bool written;
        const char* toVersion;
        const char* said;  // on standard error; null: nothing to say there
    };
    // V10.0 and V3.1 are not in the server's list, so they are compared by their numbers: 10.0 is
    // above 3.01 and 3.1 is above 3.00, making the target older and requiring --allow-older.
    const Case cases[] = {
        {"V1.00", {"update"}, kExitOk, true, "V3.01", nullptr},
        {"V3.01", {"update"}, kExitBadArguments, false, "V3.01", "--reinstall"},
        {"V3.01", {"update", "--reinstall"}, kExitOk, true, "V3.01", nullptr},
        {"V3.01", {"update", "V3.00"}, kExitBadArguments, false, "V3.00", "--allow-older"},
        {"V3.01", {"update", "V3.00", "--allow-older"}, kExitOk, true, "V3.00", nullptr},
        {"V3.00", {"update", "--allow-older"}, kExitOk, true, "V3.01", nullptr},
        {"V10.0", {"update"}, kExitBadArguments, false, "V3.01", "--allow-older"},
        {"V3.1", {"update", "V3.00"}, kExitBadArguments, false, "V3.00", "--allow-older"},
        {"V1.00", {"update", "--dry-run"}, kExitOk, false, "V3.01", nullptr},
        {"V3.01", {"update", "--dry-run"}, kExitBadArguments, false, "V3.01", "--reinstall"},
    };
    for (const Case& c : cases) {
        std::string typed = std::string(c.installed) + " installed:";
        for (const std::string& a : c.arguments) typed += " " + a;
        SCOPED_TRACE(typed);
        units.clear();
        drivers.clear();
        CSimulatedInterface& unit = AddUnit();
        unit.SetFirmwareVersion(c.installed);
        std::vector<std::string> arguments = {"--json"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // --parts firmware is added to every case, so only part one is written and compared below.
        arguments.insert(arguments.end(), {"--parts", "firmware"});
        EXPECT_EQ(Run(arguments), c.exitCode) << err.str();
        const json result = EventsOf("result").at(0);
        // from_version is the installed version even when nothing is written, and to_version is
        // the version chosen.
        EXPECT_EQ(result["from_version"], c.installed);
        EXPECT_EQ(result["to_version"], c.toVersion);
        EXPECT_EQ(result["serial"], "TV12345671");
        EXPECT_EQ(result["ok"], c.exitCode == kExitOk);
        EXPECT_EQ(unit.ProgramRuns().empty(), !c.written);
        if (c.written) {
            EXPECT_EQ(unit.ProgrammedBytes(2), repository->Find(c.toVersion)->partOne);
        }
        if (c.said != nullptr) {
            // The reason in the result and the text on standard error must both name the option
            // that would allow the write.
            EXPECT_NE(result["reason"].get<std::string>().find(c.said), std::string::npos) << result;
            EXPECT_NE(err.str().find(c.said), std::string::npos) << err.str();
        }
        const std::vector<json> notices = EventsOf("notice");
        // A notice naming "writing" with the target version must appear exactly when the version
        // is written, so a dry run names it nowhere in a notice.
        const bool named = std::any_of(notices.begin(), notices.end(), [&](const json& n) {
            return n["message"].get<std::string>().find(std::string("writing ") + c.toVersion) != std::string::npos;
        });
        EXPECT_EQ(named, c.written) << "the version being written is named as its writing begins";
    }
}

// --timeout bounds the time spent waiting on a server that accepts and never
// answers (in virtual time, moved on by the test as a real wait would), and
// every connection tried again at a closed port is told.
TEST_F(CliTest, TimeoutBoundsTheWaitOnTheServerAndRetriesAreTold) {
    AddUnit();
    // Accepts connections but never answers, so the command waits until its own limit runs out.
    CLoopbackListener silent;  // accepts into its backlog, never answers
    std::atomic<bool> running{true};
    // Moves the virtual clock 1000 ticks every 5 ms of real time, standing in for the passing time
    // a real wait would see; running is atomic because this thread reads it while the test thread
    // clears it.
    std::thread time([&] {
        while (running) {
            clock.Advance(1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const std::uint32_t start = clock.TickCount();
    const int code =
        Run({"--json", "--server", "127.0.0.1:" + std::to_string(silent.Port()), "--timeout", "20", "update"});
    const std::uint32_t waited = TicksSince(start, clock.TickCount());
    // Stops the clock thread and joins it before the checks, so the clock is still while the
    // results are read.
    running = false;
    time.join();
    EXPECT_EQ(code, kExitServerUnreachable) << err.str();
    // --timeout 20 must have let at least 20000 ticks pass before the command gave up.
    EXPECT_GE(waited, 20000u);
    EXPECT_NE(err.str().find("within --timeout 20 s"), std::string::npos) << err.str();
    EXPECT_EQ(EventsOf("error").at(0)["exit"], kExitServerUnreachable);
    // The server is asked before any interface is opened, so a server that never answers leaves
    // the unit untouched.
    EXPECT_EQ(units[0]->OpenAttempts(), 0u);

    std::uint16_t closed = 0;
    {
        // Opened and closed at once, so its port has no listener.
        CLoopbackListener gone;
        closed = gone.Port();
    }
    EXPECT_EQ(Run({"--server", "127.0.0.1:" + std::to_string(closed), "versions"}), kExitServerUnreachable);
    // Both the first and the last of the 29 retries must be told on standard error.
    for (const char* retry : {"trying again, 1 of 29", "trying again, 29 of 29"}) {
        EXPECT_NE(err.str().find(retry), std::string::npos) << err.str();
    }
}

}  // namespace
}  // namespace torvik::test
