// The command line's parts that stand alone: the event contract against its
// schema, the one writer's queue, the hints, addresses, time stamps, terminal
// columns and the folders a command's files go to.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "app/cli/CliEvents.h"
#include "app/cli/CliFolders.h"
#include "app/cli/CliOutput.h"
#include "app/cli/ClosestName.h"
#include "app/cli/OutputQueue.h"
#include "app/cli/ServerAddress.h"
#include "app/cli/ServerDeadline.h"
#include "app/cli/TextColumns.h"
#include "app/cli/UtcTime.h"
#include "app/cli/VersionOrder.h"
#include "tests/support/JsonSchemaSubset.h"

namespace torvik::test {
namespace {

using nlohmann::json;
using namespace torvik::cli;
using std::chrono::milliseconds;
using std::chrono::system_clock;

// A fixed instant with a non-zero millisecond part, so each stamp, fraction included, can be
// compared exactly.
const system_clock::time_point kAt{milliseconds(1709208000250)};  // 2024-02-29T12:00:00.250Z

// Reads the schema at the path the build defines on each call. A missing or unparsable file makes
// json::parse throw, which fails the test.
CJsonSchemaSubset Schema() {
    std::ifstream in(TORVIK_CLI_JSON_SCHEMA);
    return CJsonSchemaSubset(json::parse(in));
}

// Ends every line with a newline, so an empty list gives "" and a failure prints every problem.
std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    return all;
}

// Every builder's event, stamped, conforms; the schema keeps to the keywords
// the check knows, so none of its rules goes unchecked.
TEST(CliEvents, EveryBuilderConformsToTheSchema) {
    const CJsonSchemaSubset schema = Schema();
    // Empty means the schema uses only keywords the checker enforces.
    EXPECT_EQ(Joined(schema.UnsupportedKeywords()), "");
    const InterfaceName unit{"FT01", "TV12345671"};
    // An empty serial stands for an interface whose serial was not read.
    const InterfaceName unread{"FT02", ""};
    ResultFields failed{Command::Update, unit, Outcome::Failed, 30, "", "V1.00", "V3.01", "更新失败.(30)", 1};
    ResultFields interrupted{
        Command::Update, unread, Outcome::Interrupted, std::nullopt, "", "V1.00", "V3.01", "", 130};
    ResultFields catalogue{
        Command::Versions, std::nullopt, Outcome::Ok, std::nullopt, "", std::nullopt, std::nullopt, "", 0};
    // Covers each builder, and the variants that change which fields appear: an unopened device,
    // an opened one with and without a serial, and status with and without an interface.
    const json events[] = {
        events::Device("/dev/ttyUSB0", "FT01", false, std::nullopt),
        events::Device("/dev/ttyUSB0", "FT01", true, std::nullopt),
        events::Device("/dev/ttyUSB0", "FT01", true, std::string("TV12345671")),
        events::Status(std::nullopt, Stage::Catalogue, 0, "正在获取版本信息..."),
        events::Status(unit, Stage::PartOne, 37, "正在更新第一部分，已用时间： 0 分 5 秒"),
        events::Progress(unread, Stage::PartTwo, 3, 4),
        events::Failure(unit, Stage::PartOne, 30, "更新失败.(30)"),
        events::Info(unit, "V1.00", "HW-3"),
        events::Versions("Latest: V3.01\r\n", {"V3.01", "V3.00"}, false),
        events::Log(unit, "/tmp/2024_02_29_12_00_00_log.bin", 4096),
        events::Result(failed),
        events::Result(interrupted),
        events::Result(catalogue),
        events::Summary({Command::Update, 3, 1, 0, 5}),
        events::Error("no interface found", 3),
        events::Notice("interrupted"),
    };
    for (const json& event : events) {
        const json stamped = Stamped(event, kAt);
        EXPECT_EQ(Joined(schema.Problems(stamped)), "") << stamped.dump();
        EXPECT_EQ(stamped["schema"], 1);
        // Stamped adds the schema number and the UTC time with milliseconds.
        EXPECT_EQ(stamped["time"], "2024-02-29T12:00:00.250Z");
    }
    const json failedResult = events::Result(failed);
    EXPECT_EQ(failedResult["outcome"], "failed");
    // Failure code 30 in the fields is reported as the reason text checked here.
    EXPECT_EQ(failedResult["reason"], "part one failed");
    EXPECT_EQ(failedResult["from_version"], "V1.00");
    EXPECT_EQ(failedResult["serial"], "TV12345671");
    EXPECT_EQ(events::Result(interrupted)["reason"], "interrupted");
    // With an empty serial the key is left out rather than written empty.
    EXPECT_FALSE(events::Result(interrupted).contains("serial")) << "not read yet";
    // A successful result carries the reason as null rather than omitting the key.
    EXPECT_EQ(events::Result(catalogue)["reason"], nullptr);
}

// The schema refuses what a script could not rely on.
TEST(CliEvents, SchemaRefusesBrokenEvents) {
    const CJsonSchemaSubset schema = Schema();
    // A valid progress event; each case below breaks exactly one field of a copy.
    const json good = Stamped(events::Progress({"FT01", ""}, Stage::PartOne, 1, 2), kAt);
    struct Case {
        const char* name;
        const char* pointer;
        json value;  // null: the field removed
    };
    const Case cases[] = {
        {"no schema number", "/schema", nullptr},
        {"another schema number", "/schema", 2},
        {"local time", "/time", "2024-02-29T13:00:00.250+01:00"},
        {"time without milliseconds", "/time", "2024-02-29T12:00:00Z"},
        {"percent over 100", "/percent", 101},
        {"percent as text", "/percent", "50"},
        {"unknown stage", "/stage", "part-three"},
        {"no device", "/device", nullptr},
        {"unknown event", "/event", "progres"},
        {"a field the contract lacks", "/extra", true},
    };
    EXPECT_EQ(Joined(schema.Problems(good)), "");
    for (const Case& c : cases) {
        json broken = good;
        if (c.value.is_null()) {
            // Drops the leading slash to get the key, which works because every removed field is
            // top-level.
            broken.erase(std::string(c.pointer).substr(1));
        } else {
            // Assigning through a JSON pointer creates the key when absent, which is how "/extra"
            // adds a field.
            broken[json::json_pointer(c.pointer)] = c.value;
        }
        EXPECT_FALSE(schema.Problems(broken).empty()) << c.name << ": " << broken.dump();
    }
    // A failure code the schema does not list must be refused.
    ResultFields unknownFailure{Command::Update, InterfaceName{"FT01", ""}, Outcome::Failed, 31, "x", {}, {}, "", 1};
    EXPECT_FALSE(schema.Problems(Stamped(events::Result(unknownFailure), kAt)).empty()) << "no failure 31";
}

TEST(CliEvents, ProgressPercentStaysWithinItsRange) {
    struct Case {
        std::uint64_t done;
        std::uint64_t total;
        int percent;
    };
    // 0/0 gives 0 instead of dividing by zero. Done beyond total is capped at 100. UINT64_MAX-1 of
    // UINT64_MAX must give 99, so the computation neither overflows nor rounds up to 100 early.
    const Case cases[] = {{0, 0, 0},
                          {0, 10, 0},
                          {1, 3, 33},
                          {10, 10, 100},
                          {11, 10, 100},
                          {UINT64_MAX - 1, UINT64_MAX, 99},
                          {UINT64_MAX, UINT64_MAX, 100}};
    for (const Case& c : cases) {
        EXPECT_EQ(events::Progress({"FT01", ""}, Stage::PartOne, c.done, c.total)["percent"], c.percent)
            << c.done << "/" << c.total;
    }
    // A status percent above 100 is capped as well.
    EXPECT_EQ(events::Status(std::nullopt, Stage::Done, 250, "")["percent"], 100);
}

TEST(CliEvents, TimeIsUtcToTheMillisecond) {
    struct Case {
        std::int64_t ms;
        const char* text;
    };
    // A negative millisecond count lands in the previous second, so the split rounds down rather
    // than towards zero.
    const Case cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {-1, "1969-12-31T23:59:59.999Z"},
        {951868799999, "2000-02-29T23:59:59.999Z"},
        {1709208000250, "2024-02-29T12:00:00.250Z"},
        {4102444800000, "2100-01-01T00:00:00.000Z"},
    };
    for (const Case& c : cases) EXPECT_EQ(Rfc3339Utc(system_clock::time_point(milliseconds(c.ms))), c.text);
    // Finer than a millisecond is cut, never rounded up into the future.
    EXPECT_EQ(Rfc3339Utc(system_clock::time_point(milliseconds(999)) + std::chrono::microseconds(999)),
              "1970-01-01T00:00:00.999Z");
}

// A sink that holds the writer until released, as a reader that stopped reading.
class CGatedSink final : public ICliSink {
public:
    // Blocks until Release, so the queue's writer stalls inside the sink.
    void Event(const json& event) override {
        std::unique_lock lock(mutex_);
        open_.wait(lock, [this] { return released_; });
        written_.push_back(event);
    }
    void ErrorLine(const std::string& line) override {
        std::lock_guard lock(mutex_);
        // Lines are wrapped under a "line" key so the checks below can tell them from events.
        written_.push_back(json{{"line", line}});
    }
    std::string Lost() const override { return {}; }
    void Release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        open_.notify_all();
    }
    std::vector<json> Written() {
        std::lock_guard lock(mutex_);
        return written_;
    }

private:
    std::mutex mutex_;
    std::condition_variable open_;
    bool released_ = false;
    std::vector<json> written_;
};

// Sixteen interfaces' progress while the reader stalls: the producers never
// wait, what waits stays bounded, no result is lost, the events keep their
// order, and each interface's last percentage is the one written last.
TEST(CliOutputQueue, AStalledReaderHoldsUpNoProducerAndLosesNoResult) {
    CGatedSink sink;
    constexpr int kDevices = 16;
    constexpr int kSteps = 2000;
    {
        COutputQueue queue(
            sink, [] { return kAt; }, 32);
        std::vector<std::thread> producers;
        for (int d = 0; d < kDevices; ++d) {
            producers.emplace_back([&, d] {
                const InterfaceName unit{"FT" + std::to_string(d), ""};
                for (int step = 0; step <= kSteps; ++step) {
                    queue.Event(events::Progress(unit, Stage::PartOne, static_cast<std::uint64_t>(step), kSteps));
                    // Adds five status events per device (steps 0, 500, …, 2000) among the
                    // progress events.
                    if (step % 500 == 0) queue.Event(events::Status(unit, Stage::PartOne, step / 20, "s"));
                }
                queue.Event(events::Result({Command::Update, unit, Outcome::Ok, {}, "", {}, {}, "", 0}));
            });
        }
        // Joining before Release shows that no producer waited on the shut sink.
        for (std::thread& producer : producers) producer.join();  // all returned while the sink was shut
        queue.ErrorLine("last words");
        // Released before the queue's destructor runs, so the queue can drain what it holds.
        sink.Release();
    }
    const std::vector<json> written = sink.Written();
    // Far below the 16 × (2001 + 5 + 1) = 32112 events produced, so progress was merged while the
    // sink was blocked.
    EXPECT_LE(written.size(), 32u + 2u * kDevices + kDevices + 2u) << "coalesced while the reader stalled";
    std::map<std::string, int> lastPercent;
    std::map<std::string, bool> ended;
    for (const json& event : written) {
        if (event.contains("line")) continue;
        const std::string device = event["device"];
        EXPECT_FALSE(ended[device]) << "nothing of " << device << " after its result";
        if (event["event"] == "progress") {
            // Percentages never go backwards for a device, so merging kept the later values.
            EXPECT_GE(event["percent"].get<int>(), lastPercent[device]) << device;
            lastPercent[device] = event["percent"];
        }
        if (event["event"] == "result") ended[device] = true;
    }
    EXPECT_EQ(ended.size(), static_cast<std::size_t>(kDevices));
    // Each device's last progress is 2000/2000, which is 100.
    for (const auto& [device, percent] : lastPercent) EXPECT_EQ(percent, 100) << device;
    // The line queued after every event comes out last.
    EXPECT_EQ(written.back(), json({{"line", "last words"}}));
}

// What the writer loses is told by stream; the other stream goes on.
TEST(CliOutputQueue, AFailedStreamIsReportedAndTheRestStillWritten) {
    class CFullBuffer final : public std::streambuf {
    protected:
        // Every write fails, so the data stream goes bad on its first output.
        int_type overflow(int_type) override { return traits_type::eof(); }
    };
    CFullBuffer full;
    std::ostream data(&full);
    std::ostringstream diagnostics;
    CLinesOutput sink(data, diagnostics, CLinesOutput::Form::Plain, Detail::Normal);
    {
        // Built without a capacity, so the default bound applies.
        COutputQueue queue(sink, [] { return kAt; });
        queue.Event(events::Versions("Latest", {"V3.01"}, false));
        queue.Event(events::Status({InterfaceName{"FT01", ""}}, Stage::PartOne, 5, "更新"));
    }
    EXPECT_EQ(sink.Lost(), "standard output");
    // The versions event for the failed stream is lost, while the status line still reaches the
    // diagnostics stream.
    EXPECT_EQ(diagnostics.str(), "[FT01] part-one 5% 更新\n") << "standard error goes on";
}

TEST(CliHints, ClosestNameOnlyWhenClearlyMeant) {
    const std::vector<std::string> commands{"help", "devices", "info", "versions", "update", "log"};
    const std::vector<std::string> options{"--json", "--quiet", "--verbose", "--device", "--port", "--all"};
    struct Case {
        const char* typed;
        const std::vector<std::string>& names;
        std::optional<std::string> meant;
    };
    // Transposed or dropped letters and a short prefix such as "ver" find their name. "flash" and
    // "upgrade" are too far from any name and give nothing.
    const Case cases[] = {
        {"updte", commands, "update"},     {"upadte", commands, "update"},
        {"verions", commands, "versions"}, {"devcies", commands, "devices"},
        {"lgo", commands, "log"},          {"ver", commands, "versions"},
        {"flash", commands, std::nullopt}, {"upgrade", commands, std::nullopt},
        {"--jsn", options, "--json"},      {"--po", options, "--port"},
        {"--devic", options, "--device"},  {"--xyz", options, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ClosestName(c.typed, c.names), c.meant) << c.typed;
}

TEST(CliServerAddress, OnlyDottedIpv4WithAnOptionalPort) {
    struct Case {
        const char* text;
        std::optional<std::pair<std::string, std::uint16_t>> parsed;
    };
    // A missing port takes the default passed in, 5001. Port 0, ports above 65535, an empty port,
    // octets above 255, three or five parts, leading zeros, host names, bracketed IPv6, empty text
    // and a leading space are all refused.
    const Case cases[] = {
        {"192.0.2.10:6001", std::pair<std::string, std::uint16_t>{"192.0.2.10", 6001}},
        {"127.0.0.1", std::pair<std::string, std::uint16_t>{"127.0.0.1", 5001}},
        {"0.0.0.0:65535", std::pair<std::string, std::uint16_t>{"0.0.0.0", 65535}},
        {"192.0.2.10:0", std::nullopt},
        {"192.0.2.10:65536", std::nullopt},
        {"192.0.2.10:", std::nullopt},
        {"192.0.2.256:5001", std::nullopt},
        {"192.0.2:5001", std::nullopt},
        {"192.0.2.1.5:5001", std::nullopt},
        {"192.0.02.1", std::nullopt},
        {"update.example.com:5001", std::nullopt},
        {"[::1]:5001", std::nullopt},
        {"", std::nullopt},
        {" 192.0.2.10", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<ServerAddress> parsed = ParseServerAddress(c.text, 5001);
        ASSERT_EQ(parsed.has_value(), c.parsed.has_value()) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->ipv4, c.parsed->first);
            EXPECT_EQ(parsed->port, c.parsed->second);
        }
    }
}

TEST(CliTextColumns, WideCharactersTakeTwoColumnsAndAreNeverSplit) {
    struct Case {
        std::string text;
        std::size_t columns;
        std::size_t width;
        std::string fitted;
    };
    // Each wide character takes two columns and is dropped whole if it would overflow. Example: 5
    // columns fit two (4 columns), and a third would need 6. In the broken sequence each stray
    // byte counts as one column.
    const Case cases[] = {
        {"part-one  37%", 8, 13, "part-one"},
        {"更新失败.(30)", 5, 13, "更新"},
        {"更新失败.(30)", 4, 13, "更新"},
        {"更新失败.(30)", 3, 13, "更"},
        {"ab\xe6\x9b", 3, 4, "ab\xe6"},  // a broken sequence: one column a byte
        {"", 0, 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TextColumns(c.text), c.width) << c.text;
        EXPECT_EQ(FitColumns(c.text, c.columns), c.fitted) << c.text;
    }
}

// Live lines on a narrow terminal never reach its last column, so the
// redraw's climb over them stays right; data goes to standard output.
TEST(CliTerminal, LiveLinesFitTheWidthAndDataGoesToItsOwnStream) {
    CVirtualClock clock{5000};
    std::ostringstream data;
    std::ostringstream screen;
    int columns = 30;
    // The width callback is read at each event, so narrowing columns takes effect on the next line
    // drawn.
    CTerminalOutput output(data, screen, clock, {[&] { return columns; }, false, false});
    output.Event({{"event", "status"},
                  {"device", "FT01"},
                  {"stage", "part-one"},
                  {"percent", 5},
                  {"status", "正在更新第一部分，已用时间： 0 分 5 秒"}});
    columns = 12;
    output.Event({{"event", "progress"}, {"device", "FT01"}, {"stage", "part-one"}, {"percent", 6}});
    output.Event({{"event", "info"}, {"device", "FT01"}, {"serial", "S"}, {"firmware", "F"}, {"hardware", "H"}});

    // Measures only the text after the last clear-line sequence on each line, which is what stays
    // visible.
    std::istringstream lines(screen.str());
    std::vector<std::size_t> widths;
    for (std::string line; std::getline(lines, line, '\n');) {
        const std::size_t clear = line.rfind("\x1b[2K");
        widths.push_back(TextColumns(line.substr(clear == std::string::npos ? 0 : clear + 4)));
    }
    ASSERT_EQ(widths.size(), 2u);
    // Each line stops one column short of its width: 29 of 30, then 11 of 12. The info event goes
    // to data, not to the screen, so there are just two lines.
    EXPECT_EQ(widths[0], 29u);
    EXPECT_EQ(widths[1], 11u);
    EXPECT_EQ(data.str(), "[FT01] serial S, firmware F, hardware H\n");
}

TEST(CliFolders, LogsInTheCurrentFolderTraceBesideTheProgramWhereWritable) {
    // The program folder is writable, read-only with a per-user state folder, or read-only without
    // one.
    const ProgramFolders writable{"/opt/torvik/", true, "/home/u/.local/state/TorvikUpdateTool/"};
    const ProgramFolders installed{"/usr/bin/", false, "/home/u/.local/state/TorvikUpdateTool/"};
    const ProgramFolders homeless{"/usr/bin/", false, ""};
    struct Case {
        const char* name;
        const ProgramFolders& system;
        std::string output;
        bool outputIsFolder;
        std::string logs;
        std::string trace;
    };
    const Case cases[] = {
        {"beside a writable program", writable, "", false, "/work/", "/opt/torvik/"},
        {"installed", installed, "", false, "/work/", "/home/u/.local/state/TorvikUpdateTool/"},
        {"installed, no home", homeless, "", false, "/work/", ""},
        {"into a folder", installed, "/srv/logs", true, "/srv/logs", "/home/u/.local/state/TorvikUpdateTool/"},
        {"as a file", installed, "/srv/logs/unit.log", false, "/srv/logs/", "/home/u/.local/state/TorvikUpdateTool/"},
        {"as a file here", writable, "unit.log", false, "/work/", "/opt/torvik/"},
    };
    for (const Case& c : cases) {
        // "/work/" plays the current folder. Logs go to the current folder, to the output folder
        // as given, or to the folder of an output file. The trace goes beside a writable program,
        // else to the state folder, else nowhere.
        const CliFolders folders = ChooseCliFolders(c.system, "/work/", c.output, c.outputIsFolder);
        EXPECT_EQ(folders.logs, c.logs) << c.name;
        EXPECT_EQ(folders.trace, c.trace) << c.name;
    }
}

// Newest first in the server's list; a version the list lacks by its numbers.
TEST(CliVersionOrder, ByTheServersListElseByNumbers) {
    // The server's list is newest first.
    const std::vector<std::u16string> list = {u"V3.01", u"V2.10", u"V2.9-beta", u"V1.00"};
    struct Case {
        std::u16string installed;
        std::u16string wanted;
        VersionStep step;
    };
    const Case cases[] = {
        {u"V1.00", u"V3.01", VersionStep::Newer},
        {u"V3.01", u"V1.00", VersionStep::Older},
        {u"V3.01", u"V3.01", VersionStep::Same},
        {u"V3.01  ", u"V3.01", VersionStep::Same},     // the interface's text padded
        {u"V2.9-beta", u"V2.10", VersionStep::Newer},  // by the list, whatever the names say
        {u"V2.10", u"V2.9-beta", VersionStep::Older},
        {u"V2.9", u"V2.10", VersionStep::Newer},    // not listed: 10 after 9
        {u"V10.0", u"V3.01", VersionStep::Older},   // not listed: 10 after 3
        {u"V3.010", u"V3.01", VersionStep::Older},  // 10 after 1
        {u"V3.1", u"V3.01", VersionStep::Same},     // leading zeros do not count
        {u"", u"V1.00", VersionStep::Newer},        // nothing installed
    };
    for (const Case& c : cases) {
        // Narrows each UTF-16 unit to a char, which is enough for these ASCII names.
        SCOPED_TRACE(std::string(c.installed.begin(), c.installed.end()) + " -> " +
                     std::string(c.wanted.begin(), c.wanted.end()));
        EXPECT_EQ(StepBetween(c.installed, c.wanted, list), c.step);
    }
}

// Only the time an exchange is under way counts towards --timeout; reaching
// it stops the exchanges, and an interrupt stops them without reaching it.
TEST(CliServerDeadline, CountsOnlyTheTimeSpentWaitingOnTheServer) {
    CVirtualClock clock;
    std::stop_source interrupt;
    // The limit is 20000 ms of waiting on the server.
    CServerDeadline deadline(clock, 20000, interrupt.get_token());
    ServerSettings settings;
    // Apply installs the onWaiting callback and the stop token in the settings.
    deadline.Apply(settings);

    clock.Advance(60000);  // the interface being written: not counted
    EXPECT_FALSE(deadline.Expired());
    settings.onWaiting(true);
    clock.Advance(8000);
    // Overlapping waits count once: 8000 + 7000 = 15000 here, and the later 4999 make 19999, so
    // the final 1 reaches 20000.
    settings.onWaiting(true);  // two interfaces' exchanges at once count once
    clock.Advance(7000);
    settings.onWaiting(false);
    settings.onWaiting(false);
    clock.Advance(60000);
    settings.onWaiting(true);
    clock.Advance(4999);
    EXPECT_FALSE(deadline.Expired());
    EXPECT_FALSE(settings.stop.stop_requested());
    clock.Advance(1);
    EXPECT_TRUE(deadline.Expired());
    EXPECT_TRUE(settings.stop.stop_requested());

    // Without a limit the deadline never expires, yet the interrupt still reaches the settings'
    // stop token.
    CServerDeadline unbounded(clock, std::nullopt, interrupt.get_token());
    ServerSettings other;
    unbounded.Apply(other);
    other.onWaiting(true);
    clock.Advance(3600000);
    EXPECT_FALSE(unbounded.Expired());
    EXPECT_FALSE(other.stop.stop_requested());
    interrupt.request_stop();
    EXPECT_TRUE(other.stop.stop_requested());
    EXPECT_FALSE(unbounded.Expired()) << "an interrupt is not the limit";
}

}  // namespace
}  // namespace torvik::test
