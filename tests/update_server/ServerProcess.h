#pragma once
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackSocket.h"
#include "tests/update_server/RawClient.h"

namespace torvik::test {

// The server program as an operator runs it, in a child process on a free
// loopback port.
class CServerProcess : public CChildProcess {
public:
    // `arguments` follow --address and --port; see CChildProcess for the rest.
    CServerProcess(const std::filesystem::path& outputFile, const std::vector<std::string>& arguments,
                   int stdoutFd = -1, std::optional<OpenFilesLimit> openFiles = std::nullopt,
                   std::uint16_t port = UnusedLoopbackPort())
        : CChildProcess(Arguments(arguments, port), outputFile, stdoutFd, openFiles), port_(port) {}

    // The program of this build, or the one TORVIK_UPDATE_SERVER_PROGRAM
    // names, to run these tests against another build.
    static std::string Program() {
        const char* other = std::getenv("TORVIK_UPDATE_SERVER_PROGRAM");
        return other && *other ? other : TORVIK_UPDATE_SERVER_PROGRAM;
    }

    std::uint16_t Port() const { return port_; }

    // Whether it accepts connections within `limit`.
    bool WaitListening(std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (!Alive()) return false;
            CRawClient probe(port_);
            if (probe.Connected()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

private:
    static std::vector<std::string> Arguments(const std::vector<std::string>& more, std::uint16_t port) {
        std::vector<std::string> args = {Program(), "--address", "127.0.0.1", "--port", std::to_string(port)};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    std::uint16_t port_ = 0;
};

}  // namespace torvik::test
