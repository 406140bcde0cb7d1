#pragma once
// A program run as a child process by the Linux-only tests and benchmarks
// (the programs they run are Linux programs); posix/ holds the implementation.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace torvik::test {

// How many descriptors a child may open (its RLIMIT_NOFILE).
struct OpenFilesLimit {
    std::uint64_t soft;
    std::uint64_t hard;
};

class CChildProcess {
public:
    // Runs `args` (args[0] the program). Standard output and error go to the
    // descriptor `stdoutFd`, or with -1 to `outputFile`.
    CChildProcess(std::vector<std::string> args, const std::filesystem::path& outputFile, int stdoutFd = -1,
                  std::optional<OpenFilesLimit> openFiles = std::nullopt);
    ~CChildProcess();  // kills it (SIGKILL) and waits for the end
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    int Pid() const { return pid_; }

    bool Alive();
    void Signal(int signal);
    // Sends `signal` and waits for the end.
    void Kill(int signal);

    // A figure of its status file in KiB (VmRSS:, VmHWM:), -1 when gone.
    long StatusKb(const std::string& key) const;
    long ResidentKb() const { return StatusKb("VmRSS:"); }

    // What it wrote to its output file so far.
    std::string Output() const;
    // Waits until the output holds `text`.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

private:
    std::filesystem::path output_;
    int pid_ = -1;
};

}  // namespace torvik::test
