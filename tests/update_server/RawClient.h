#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tests/support/LoopbackSocket.h"

namespace torvik::test {

// A plain loopback connection for talking to a server byte by byte.
class CRawClient {
public:
    // A `receiveWindow` above 0 sets the socket's receive buffer before connecting.
    explicit CRawClient(std::uint16_t port, int receiveWindow = 0)
        : connection_(ConnectLoopback(port, receiveWindow)) {}

    bool Connected() const { return connection_.Valid(); }
    bool Send(const std::vector<std::uint8_t>& bytes) { return connection_.SendAll(bytes); }
    void HalfClose() { connection_.ShutdownSend(); }

    // One receive: the bytes it got, 0 at the end or on an error.
    std::size_t ReadSome(std::span<std::uint8_t> into) {
        const long n = connection_.Receive(into);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }

    // Whether bytes (or the end) arrive within `limitMs`; reads nothing.
    bool WaitReadable(int limitMs) { return connection_.WaitReadable(limitMs); }

    // Bytes received and not read yet.
    std::size_t Queued() const { return connection_.Queued(); }

    // Everything until the server closes; nothing when it stays open longer
    // than `limitMs`.
    std::optional<std::vector<std::uint8_t>> ReadToEnd(int limitMs = 5000) {
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint8_t> chunk(65536);
        for (;;) {
            if (!connection_.WaitReadable(limitMs)) return std::nullopt;
            const long n = connection_.Receive(chunk);
            if (n <= 0) return bytes;  // end, or a reset: the server is done either way
            bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + n);
        }
    }

    // How the server ended the connection, after reading everything it
    // sent: 0 for an orderly close, the receive's error number for a failure
    // (such as a reset); nothing when it stays open longer than `limitMs`.
    std::optional<int> Ending(int limitMs = 5000) {
        std::vector<std::uint8_t> chunk(65536);
        for (;;) {
            if (!connection_.WaitReadable(limitMs)) return std::nullopt;
            const long n = connection_.Receive(chunk);
            if (n == 0) return 0;
            if (n < 0) return connection_.ReceiveError();
        }
    }

private:
    CLoopbackConnection connection_;
};

}  // namespace torvik::test
