#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RawClient.h"
#include "tests/support/LoopbackSocket.h"

namespace torvik::test {

// The server program as an operator runs it, in a child process on a free
// loopback port.
class ServerProcess {
public:
    // `arguments` follow --address and --port. Standard output goes to
    // `stdoutFd`, or with -1 to `outputFile` (see Output()). `openFiles` is
    // the child's RLIMIT_NOFILE.
    ServerProcess(const std::filesystem::path& outputFile, const std::vector<std::string>& arguments,
                  int stdoutFd = -1, std::optional<rlimit> openFiles = std::nullopt)
        : output_(outputFile) {
        port_ = UnusedLoopbackPort();
        std::vector<std::string> args = {Program(), "--address", "127.0.0.1", "--port",
                                         std::to_string(port_)};
        args.insert(args.end(), arguments.begin(), arguments.end());
        // Everything the child needs is made before the fork: it only calls
        // what is safe in a copy of a process with threads.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const int file = stdoutFd < 0 ? ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)
                                            : -1;
        const int out = stdoutFd < 0 ? file : stdoutFd;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out, STDOUT_FILENO);
            if (openFiles) ::setrlimit(RLIMIT_NOFILE, &*openFiles);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (file >= 0) ::close(file);
    }
    ~ServerProcess() { Kill(SIGKILL); }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // The program of this build, or the one TORVIK_UPDATE_SERVER_PROGRAM
    // names, to run these tests against another build.
    static std::string Program() {
        const char* other = std::getenv("TORVIK_UPDATE_SERVER_PROGRAM");
        return other && *other ? other : TORVIK_UPDATE_SERVER_PROGRAM;
    }

    std::uint16_t Port() const { return port_; }
    pid_t Pid() const { return pid_; }

    // Whether it accepts connections within `limit`.
    bool WaitListening(std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (!Alive()) return false;
            RawClient probe(port_);
            if (probe.Connected()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    bool Alive() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        return true;
    }

    void Signal(int signal) {
        if (pid_ > 0) ::kill(pid_, signal);
    }

    void Kill(int signal) {
        if (pid_ <= 0) return;
        ::kill(pid_, signal);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    // Resident memory of the child in KiB, from its status file.
    long ResidentKb() const {
        std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
        return -1;
    }

    // What it wrote to its own output file so far.
    std::string Output() const {
        std::ifstream in(output_);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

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
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace torvik::test
