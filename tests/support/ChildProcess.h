#pragma once
// A program run as a child process by the Linux-only tests and benchmarks.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestFiles.h"

namespace torvik::test {

class ChildProcess {
public:
    // Runs `args` (args[0] the program). Standard output and error go to
    // `stdoutFd`, or with -1 to `outputFile`. `openFiles` is the child's
    // RLIMIT_NOFILE.
    ChildProcess(std::vector<std::string> args, const std::filesystem::path& outputFile, int stdoutFd = -1,
                 std::optional<rlimit> openFiles = std::nullopt)
        : output_(outputFile) {
        // Everything the child needs is made before the fork: it only calls
        // what is safe in a copy of a process with threads.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int file = stdoutFd < 0 ? ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
        const int out = stdoutFd < 0 ? file : stdoutFd;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
            if (openFiles) ::setrlimit(RLIMIT_NOFILE, &*openFiles);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (file >= 0) ::close(file);
    }
    ~ChildProcess() { Kill(SIGKILL); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }

    bool Alive() {
        if (pid_ <= 0) return false;
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }

    void Signal(int signal) {
        if (pid_ > 0) ::kill(pid_, signal);
    }

    // Sends `signal` and waits for the end.
    void Kill(int signal) {
        if (pid_ <= 0) return;
        ::kill(pid_, signal);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // A figure of its status file in KiB (VmRSS:, VmHWM:), -1 when gone.
    long StatusKb(const std::string& key) const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
        return -1;
    }
    long ResidentKb() const { return StatusKb("VmRSS:"); }

    // What it wrote to its output file so far.
    std::string Output() const { return ReadFileText(output_); }

    // Waits until the output holds `text`.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (Output().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    std::filesystem::path output_;
    pid_t pid_ = -1;
};

}  // namespace torvik::test
