#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace torvik::test {

// A plain loopback connection for talking to a server byte by byte.
class RawClient {
public:
    // A `receiveWindow` above 0 sets the socket's receive buffer before connecting.
    explicit RawClient(std::uint16_t port, int receiveWindow = 0)
        : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (receiveWindow > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveWindow, sizeof receiveWindow);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connected() const { return connected_; }
    bool Send(const std::vector<std::uint8_t>& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    void HalfClose() { ::shutdown(fd_, SHUT_WR); }

    // One receive: the bytes it got, 0 at the end or on an error.
    std::size_t ReadSome(std::span<std::uint8_t> into) {
        const ssize_t n = ::recv(fd_, into.data(), into.size(), 0);
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }

    // Whether bytes (or the end) arrive within `limitMs`; reads nothing.
    bool WaitReadable(int limitMs) {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, limitMs) > 0;
    }

    // Bytes received and not read yet.
    std::size_t Queued() const {
        int n = 0;
        return ::ioctl(fd_, FIONREAD, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
    }

    // Everything until the server closes; nothing when it stays open longer
    // than `limitMs`.
    std::optional<std::vector<std::uint8_t>> ReadToEnd(int limitMs = 5000) {
        std::vector<std::uint8_t> bytes;
        std::uint8_t chunk[65536];
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, limitMs) <= 0) return std::nullopt;
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n <= 0) return bytes;  // end, or a reset: the server is done either way
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
    }

    // How the server ended the connection, after reading everything it
    // sent: 0 for an orderly close, the receive's errno for a failure (such
    // as ECONNRESET); nothing when it stays open longer than `limitMs`.
    std::optional<int> Ending(int limitMs = 5000) {
        std::uint8_t chunk[65536];
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, limitMs) <= 0) return std::nullopt;
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n == 0) return 0;
            if (n < 0) return errno;
        }
    }

private:
    int fd_;
    bool connected_ = false;
};

}  // namespace torvik::test
