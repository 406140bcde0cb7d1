/*
 * Runs a program as a child process with stdout and stderr sent to a file or a given descriptor,
 * optionally under an open-files limit. Alive, Signal and Kill share pid_, which becomes -1 once
 * the child is reaped. Output and WaitForOutput reread the whole file.
 */
#include "tests/support/ChildProcess.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "tests/support/TestFiles.h"

namespace torvik::test {

CChildProcess::CChildProcess(std::vector<std::string> args, const std::filesystem::path& outputFile, int stdoutFd,
                             std::optional<OpenFilesLimit> openFiles)
    : output_(outputFile) {
    // Everything the child needs is made before the fork: it only calls
    // what is safe in a copy of a process with threads.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::optional<rlimit> limit;
    if (openFiles) limit = rlimit{static_cast<rlim_t>(openFiles->soft), static_cast<rlim_t>(openFiles->hard)};
    // The file is opened with O_CLOEXEC, yet dup2 in the child creates descriptors 1 and 2 without
    // that flag, so the output survives the exec.
    const int file = stdoutFd < 0 ? ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    const int out = stdoutFd < 0 ? file : stdoutFd;
    pid_ = ::fork();
    // execv takes argv[0] as a path without searching PATH; a failed exec leaves exit status 127.
    if (pid_ == 0) {
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        if (limit) ::setrlimit(RLIMIT_NOFILE, &*limit);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    if (file >= 0) ::close(file);
}

CChildProcess::~CChildProcess() { Kill(SIGKILL); }

bool CChildProcess::Alive() {
    if (pid_ <= 0) return false;
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

void CChildProcess::Signal(int signal) {
    if (pid_ > 0) ::kill(pid_, signal);
}

void CChildProcess::Kill(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// With key "VmRSS:", the line "VmRSS:   1234 kB" gives 1234, since stol skips the spaces and stops
// at " kB". Returns -1 when no line starts with key or the file cannot be read.
long CChildProcess::StatusKb(const std::string& key) const {
    std::ifstream in("/proc/" + std::to_string(pid_) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return -1;
}

std::string CChildProcess::Output() const { return ReadFileText(output_); }

bool CChildProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (Output().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace torvik::test
