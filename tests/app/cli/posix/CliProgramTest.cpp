// The real programs as a user runs them from a shell: their streams in pipes
// and files, signals from the keyboard or a service manager, the C locale of
// cron; the server is the reference server's answers on loopback. The real
// tool also runs on an interface behind a pty, found where the kernel would
// show it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Codepage.h"
#include "simulator/SimulatedInterface.h"
#include "tests/device/linux/PtyInterface.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/support/TestFiles.h"
#include "tests/workflows/ScriptedServer.h"
#include "tests/workflows/TestRepository.h"
#include "update_server/ReplyBuilder.h"

extern char** environ;

namespace torvik::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// How a child sees the machine when the real tool runs on a pty-backed
// interface: a user and mount namespace of its own in which /sys is the
// test's sysfs tree and /dev the test's device folder (with the system's
// /dev/pts and /dev/null in it), so that the program finds the interface
// through its own compiled-in paths; and a terminal of the test's as its
// controlling one, into which the test types Ctrl-C.
struct Confinement {
    std::string sys;
    std::string dev;
    std::string terminal;  // a pty slave
};

// Writes `text` into a /proc file from a forked child: system calls only.
bool WriteProcFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

// The user and mount namespace a confined child enters; false when the
// system does not let it.
bool EnterNamespace(const std::string& uidMap, const std::string& gidMap) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    if (!WriteProcFile("/proc/self/setgroups", "deny") || !WriteProcFile("/proc/self/uid_map", uidMap) ||
        !WriteProcFile("/proc/self/gid_map", gidMap)) {
        return false;
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

std::string IdentityMap(unsigned id) { return std::to_string(id) + " " + std::to_string(id) + " 1\n"; }

// Whether this system lets a process have a user and mount namespace of its own.
bool NamespacesAvailable() {
    const std::string uidMap = IdentityMap(::getuid());
    const std::string gidMap = IdentityMap(::getgid());
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(EnterNamespace(uidMap, gidMap) ? 0 : 1);
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A program started with its standard output and error on descriptors of
// the test's choosing and a few variables set; its exit status kept.
class CProgram {
public:
    CProgram(std::vector<std::string> args, int out, int err, std::vector<std::string> variables = {},
             const Confinement* confinement = nullptr) {
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e) environment.emplace_back(*e);
        environment.insert(environment.end(), variables.begin(), variables.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        // Everything the child needs is made before the fork: after it, system calls only.
        const std::string uidMap = IdentityMap(::getuid());
        const std::string gidMap = IdentityMap(::getgid());
        const std::string devPts = confinement != nullptr ? confinement->dev + "/pts" : std::string();
        const std::string devNull = confinement != nullptr ? confinement->dev + "/null" : std::string();
        pid_ = ::fork();
        if (pid_ == 0) {
            if (confinement != nullptr) {
                // A session of its own whose controlling terminal is the test's.
                if (::setsid() < 0) ::_exit(126);
                const int terminal = ::open(confinement->terminal.c_str(), O_RDWR);
                if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0) ::_exit(126);
                ::dup2(terminal, STDIN_FILENO);
                if (!EnterNamespace(uidMap, gidMap) ||
                    ::mount("/dev/pts", devPts.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
                    ::mount("/dev/null", devNull.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                    ::mount(confinement->sys.c_str(), "/sys", nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
                    ::mount(confinement->dev.c_str(), "/dev", nullptr, MS_BIND | MS_REC, nullptr) != 0) {
                    ::_exit(126);
                }
            }
            ::dup2(out, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
    }
    ~CProgram() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    void Signal(int signal) { ::kill(pid_, signal); }
    // The raw wait status once it ended within `limit`; nothing otherwise.
    std::optional<int> Wait(std::chrono::milliseconds limit = 60s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return status;
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
};

// Waits until `done` says so, for up to `limit`.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// Waits until `file` holds `text`, for up to `limit`.
bool WaitForText(const fs::path& file, const std::string& text, std::chrono::milliseconds limit) {
    return WaitUntil([&] { return ReadFileText(file).find(text) != std::string::npos; }, limit);
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

class CliProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto repository = std::make_shared<FirmwareRepository>(
            *MakeRepository({MakeVersion({.name = "V3.01", .partOneBytes = 30000}, 1)}));
        const std::string info = "最新版本 V3.01\r\n";
        repository->info = Bytes(info.begin(), info.end());
        repository_ = repository;
    }

    std::string Server() const { return "127.0.0.1:" + std::to_string(server_.Port()); }
    bool ServerHeard(std::uint8_t kind) const {
        for (const ParsedRequest& request : server_.Requests()) {
            if (request.fields.at(0).size() == 3 && request.fields[0][2] == kind) return true;
        }
        return false;
    }

    CTempDir dir_;
    std::shared_ptr<const FirmwareRepository> repository_;
    CScriptedServer server_{[this](const ParsedRequest& r) { return AnswerRequest(*repository_, r).records; }};
};

// A full disk for the data: the command still ends, non-zero, and says why.
TEST_F(CliProgramTest, OutputToAFullDiskIsAnError) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    const fs::path errors = dir_.path() / "errors.txt";
    const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    CProgram program({TORVIK_UPDATE_PROGRAM, "--server", Server(), "versions"}, full, err);
    ::close(full);
    ::close(err);
    const std::optional<int> status = program.Wait();
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 6);
    EXPECT_NE(ReadFileText(errors).find("output was lost (standard output: No space left on device)"),
              std::string::npos)
        << ReadFileText(errors);
}

// `--json update | head -n 2`: the reader leaves after two lines; the update
// goes on to its end (the server is asked for part two after part one), and
// the lost output shows in the exit status, never as a killing signal.
TEST_F(CliProgramTest, AReaderThatLeavesEarlyDoesNotStopTheUpdate) {
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    CProgram program({TORVIK_UPDATE_SIM_PROGRAM, "--sim-instant", "--server", Server(), "--json", "update"}, pipe[1],
                     null);
    ::close(pipe[1]);
    ::close(null);
    std::string read;
    char c = 0;
    while (std::count(read.begin(), read.end(), '\n') < 2 && ::read(pipe[0], &c, 1) == 1) read += c;
    ::close(pipe[0]);
    const std::optional<int> status = program.Wait(120s);
    ASSERT_TRUE(status.has_value());
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 6) << "the update succeeded; only the output was lost";
    EXPECT_TRUE(ServerHeard(0x07)) << "part two was fetched";
}

// `--json update` into a pipe whose reader has stopped: the pipe fills, yet
// the update goes on and asks for part two; once the reader reads again,
// every event comes, the result "ok" among them. Part two may be asked for
// while part one is written, before the pipe is full: the reader stays
// stopped until both have happened.
TEST_F(CliProgramTest, AStoppedReaderDoesNotHoldUpTheUpdate) {
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    const int capacity = ::fcntl(pipe[1], F_SETPIPE_SZ, 4096);
    ASSERT_GT(capacity, 0);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    CProgram program({TORVIK_UPDATE_SIM_PROGRAM, "--sim-instant", "--server", Server(), "--json", "update"}, pipe[1],
                     null);
    ::close(pipe[1]);
    ::close(null);
    // Full to within one event line: the next one waits for the reader.
    int waiting = 0;
    const auto full = [&] { return ::ioctl(pipe[0], FIONREAD, &waiting) == 0 && waiting > capacity - 512; };
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (!(ServerHeard(0x07) && full()) && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(ServerHeard(0x07)) << "part two was not fetched while the reader was stopped";
    EXPECT_TRUE(full()) << "the pipe never filled: the reader was not in the way";

    const std::string out = ReadAll(pipe[0]);
    ::close(pipe[0]);
    const std::optional<int> status = program.Wait(120s);
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_GT(out.size(), static_cast<std::size_t>(capacity)) << "more came than the pipe holds";
    EXPECT_NE(out.find("\"outcome\":\"ok\""), std::string::npos) << out;
}

// Under cron's C locale the server's Chinese text still arrives as itself.
TEST_F(CliProgramTest, TheServersTextsSurviveTheCLocale) {
    if (*BuildWireCodepage().iconvName != '\0') GTEST_SKIP() << "built with a code page of its own";
    int pipe[2];
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    CProgram program({TORVIK_UPDATE_PROGRAM, "--server", Server(), "versions"}, pipe[1], null, {"LC_ALL=C", "LANG=C"});
    ::close(pipe[1]);
    ::close(null);
    const std::string out = ReadAll(pipe[0]);
    ::close(pipe[0]);
    const std::optional<int> status = program.Wait();
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_NE(out.find("最新版本 V3.01"), std::string::npos) << out;
}

// The first interrupt is taken and told; a second one stops at once, with
// the status of the signal that came.
TEST_F(CliProgramTest, ASecondInterruptStopsAtOnce) {
    for (const auto& [signal, exitStatus] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(::strsignal(signal));
        const fs::path output = dir_.path() / "output.txt";
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // Paced at the wire's speed: the update lasts minutes.
        CProgram program({TORVIK_UPDATE_SIM_PROGRAM, "--server", Server(), "update"}, out, out);
        ::close(out);
        const auto waitFor = [&](const std::string& text) {
            const auto end = std::chrono::steady_clock::now() + 30s;
            while (ReadFileText(output).find(text) == std::string::npos) {
                if (std::chrono::steady_clock::now() > end) return false;
                std::this_thread::sleep_for(20ms);
            }
            return true;
        };
        ASSERT_TRUE(waitFor("part-one")) << ReadFileText(output);
        program.Signal(signal);
        ASSERT_TRUE(waitFor("interrupt again")) << ReadFileText(output);
        program.Signal(signal);
        const std::optional<int> status = program.Wait(5s);
        ASSERT_TRUE(status.has_value()) << "still running";
        ASSERT_TRUE(WIFEXITED(*status));
        EXPECT_EQ(WEXITSTATUS(*status), exitStatus);
    }
}

// One interrupt in part one: the update stops where it is safe, the
// interface's result says "interrupted", the summary follows, and standard
// error says how to restore the interface.
TEST_F(CliProgramTest, AnInterruptInPartOneEndsWithAResultAndAdvice) {
    for (const auto& [signal, exitStatus] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}}) {
        SCOPED_TRACE(::strsignal(signal));
        const fs::path output = dir_.path() / "events.txt";
        const fs::path errors = dir_.path() / "errors.txt";
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // Paced at the wire's speed: the update lasts minutes.
        CProgram program({TORVIK_UPDATE_SIM_PROGRAM, "--server", Server(), "--json", "update"}, out, err);
        ::close(out);
        ::close(err);
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (ReadFileText(output).find("\"part-one\"") == std::string::npos &&
               std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(20ms);
        }
        ASSERT_NE(ReadFileText(output).find("\"part-one\""), std::string::npos) << ReadFileText(output);
        program.Signal(signal);
        const std::optional<int> status = program.Wait(30s);
        ASSERT_TRUE(status.has_value()) << "still running";
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), exitStatus);

        std::vector<nlohmann::json> events;
        std::istringstream lines(ReadFileText(output));
        for (std::string line; std::getline(lines, line);) events.push_back(nlohmann::json::parse(line));
        ASSERT_GE(events.size(), 2u);
        const nlohmann::json& result = events[events.size() - 2];
        EXPECT_EQ(result["event"], "result");
        EXPECT_EQ(result["outcome"], "interrupted");
        EXPECT_EQ(result["exit"], exitStatus);
        EXPECT_EQ(events.back()["event"], "summary");
        EXPECT_EQ(events.back()["interrupted"], 1);
        EXPECT_EQ(events.back()["exit"], exitStatus);
        const std::string said = ReadFileText(errors);
        EXPECT_NE(said.find("stays in update mode"), std::string::npos) << said;
        EXPECT_NE(said.find("update' again"), std::string::npos) << said;
    }
}

// A server that takes the connection and never answers: --timeout 20 ends
// the wait with exit status 4 within 30 s, long before the receive limits
// and retries would.
TEST_F(CliProgramTest, TimeoutEndsTheWaitOnASilentServer) {
    CLoopbackListener silent;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const auto start = std::chrono::steady_clock::now();
    CProgram program({TORVIK_UPDATE_PROGRAM, "--server", "127.0.0.1:" + std::to_string(silent.Port()), "--timeout",
                      "20", "versions"},
                     null, null);
    ::close(null);
    const std::optional<int> status = program.Wait(30s);
    ASSERT_TRUE(status.has_value()) << "still waiting after 30 s";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 4);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20s);
}

// The real tool on an interface behind a pty, paced at the wire's speed:
// found through /sys and /dev as the kernel would show it. Ctrl-C typed
// into its terminal in part one ends the update where it is safe, with the
// exit status 130, the advice on standard error, an "interrupted" result
// and the summary; `update` again writes every image in full.
TEST_F(CliProgramTest, CtrlCOnAPtyBackedInterfaceAndUpdateAgain) {
    if (!NamespacesAvailable()) GTEST_SKIP() << "no user and mount namespaces here: /sys and /dev cannot be the test's";
    // Part one long enough (about 5 s on the wire) to be typed into.
    const FirmwareVersion version = MakeVersion({.name = "V3.01", .partOneBytes = 60000}, 1);
    repository_ = MakeRepository({version});

    CPty line;      // the interface's tty
    CPty terminal;  // the user's terminal
    ASSERT_FALSE(line.slave().empty());
    ASSERT_FALSE(terminal.slave().empty());
    CSimulatedInterface unit(SystemClock(), CSimulatedInterface::Pacing::kWire115200);
    unit.SetSerial("TV20249999");
    unit.SetFirmwareVersion("V1.00");
    unit.SetHardwareVersion("HW-3");
    const CMasterPump pump(line.master(), unit);

    const Confinement confinement{(dir_.path() / "sys").string(), (dir_.path() / "dev").string(), terminal.slave()};
    AddUsbTty(confinement.sys, "ttyUSB0", "1-2", "0403", "Torvik", "FTPTY001");
    fs::create_directories(fs::path(confinement.dev) / "pts");
    std::ofstream(fs::path(confinement.dev) / "null").flush();
    fs::create_symlink(line.slave(), fs::path(confinement.dev) / "ttyUSB0");

    const fs::path events = dir_.path() / "events.txt";
    const fs::path errors = dir_.path() / "errors.txt";
    const auto run = [&](std::vector<std::string> arguments) {
        const int out = ::open(events.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int err = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        arguments.insert(arguments.begin(), {TORVIK_UPDATE_PROGRAM, "--server", Server()});
        auto program = std::make_unique<CProgram>(arguments, out, err, std::vector<std::string>{}, &confinement);
        ::close(out);
        ::close(err);
        return program;
    };

    {
        const auto program = run({"--json", "update"});
        ASSERT_TRUE(WaitForText(events, "\"part-one\"", 60s)) << ReadFileText(events) << ReadFileText(errors);
        // The stage begins with part one's download: typed once the interface is being written.
        ASSERT_TRUE(WaitUntil([&] { return !unit.ProgramRuns().empty(); }, 60s)) << ReadFileText(errors);
        ASSERT_EQ(::write(terminal.master(), "\x03", 1), 1);  // Ctrl-C
        const std::optional<int> status = program->Wait(60s);
        ASSERT_TRUE(status.has_value()) << "still running";
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), 130) << ReadFileText(errors);
    }
    std::vector<nlohmann::json> said;
    std::istringstream lines(ReadFileText(events));
    for (std::string text; std::getline(lines, text);) said.push_back(nlohmann::json::parse(text));
    ASSERT_GE(said.size(), 2u);
    const nlohmann::json& result = said[said.size() - 2];
    EXPECT_EQ(result["event"], "result");
    EXPECT_EQ(result["device"], "FTPTY001");
    EXPECT_EQ(result["serial"], "TV20249999");
    EXPECT_EQ(result["outcome"], "interrupted");
    EXPECT_EQ(result["exit"], 130);
    EXPECT_EQ(said.back()["event"], "summary");
    EXPECT_EQ(said.back()["interrupted"], 1);
    EXPECT_EQ(said.back()["exit"], 130);
    const std::string advice = ReadFileText(errors);
    EXPECT_NE(advice.find("stays in update mode"), std::string::npos) << advice;
    EXPECT_NE(advice.find("torvik-update update' again"), std::string::npos) << advice;
    ASSERT_FALSE(unit.ProgramRuns().empty());
    EXPECT_FALSE(unit.ProgramRuns().back().completed) << "stopped within part one";
    EXPECT_NE(unit.ProgrammedBytes(2), version.partOne);

    {
        const auto program = run({"update"});
        const std::optional<int> status = program->Wait(180s);
        ASSERT_TRUE(status.has_value()) << "still running";
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
        EXPECT_EQ(WEXITSTATUS(*status), 0) << ReadFileText(errors);
    }
    const std::vector<SimulatedProgramRun> runs = unit.ProgramRuns();
    ASSERT_GE(runs.size(), 4u);
    const std::vector<Bytes> images = {version.partOne, Joined(version.partTwoRecords),
                                       Joined(version.parameterRecords)};
    for (std::size_t i = 0; i < images.size(); ++i) {
        const SimulatedProgramRun& written = runs[runs.size() - images.size() + i];
        EXPECT_TRUE(written.completed) << i;
        EXPECT_EQ(written.bytes, images[i]) << i;
    }
    EXPECT_EQ(unit.FirmwareVersion(), "V3.01");
}

}  // namespace
}  // namespace torvik::test
