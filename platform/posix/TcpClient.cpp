#include "platform/TcpClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/posix/FileDescriptor.h"

namespace torvik {

struct CTcpClient::Socket {
    FileDescriptor fd;
    std::uint32_t receiveLimitMs = 0;  // 0: none set yet
};

namespace {

timeval Timeval(std::uint32_t ms) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    return tv;
}

// Waits for a non-blocking connect to finish within `limitMs`.
OsErrorNumber FinishConnect(int fd, std::uint32_t limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return ETIMEDOUT;
        pollfd p{fd, POLLOUT, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return errno;
        if (ready == 0) continue;  // the loop sees the deadline
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
        return error;
    }
}

}  // namespace

CTcpClient::CTcpClient() : socket_(std::make_unique<Socket>()) {}

CTcpClient::~CTcpClient() {
    if (socket_->fd) ::shutdown(socket_->fd.get(), SHUT_RDWR);
}

bool StartSocketLibrary(OsErrorNumber& error) {
    error = 0;
    return true;
}

bool CTcpClient::Open() {
    socket_->fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    return Keep(socket_->fd ? 0 : errno);
}

bool CTcpClient::Connect(const std::string& ipv4, std::uint16_t port, std::uint32_t limitMs) {
    const int fd = socket_->fd.get();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, ipv4.c_str(), &address.sin_addr) != 1) return Keep(EINVAL);

    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return Keep(errno);
    OsErrorNumber error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        if (error == EINPROGRESS) error = FinishConnect(fd, limitMs);
    }
    if (error == 0 && ::fcntl(fd, F_SETFL, flags) < 0) error = errno;
    return Keep(error);
}

bool CTcpClient::SendAll(std::span<const std::uint8_t> bytes, std::uint32_t limitMs) {
    const int fd = socket_->fd.get();
    const timeval limit = Timeval(limitMs);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return Keep(errno);
        if (n == 0) return Keep(EPIPE);
        sent += static_cast<std::size_t>(n);
    }
    return Keep(0);
}

bool CTcpClient::ShutdownSend() { return Keep(::shutdown(socket_->fd.get(), SHUT_WR) == 0 ? 0 : errno); }

std::ptrdiff_t CTcpClient::Receive(std::span<std::uint8_t> into, std::uint32_t limitMs) {
    const int fd = socket_->fd.get();
    if (socket_->receiveLimitMs != limitMs) {
        const timeval limit = Timeval(limitMs);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        socket_->receiveLimitMs = limitMs;
    }
    for (;;) {
        const ssize_t n = ::recv(fd, into.data(), into.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        Keep(n < 0 ? errno : 0);
        return n < 0 ? -1 : n;
    }
}

}  // namespace torvik
