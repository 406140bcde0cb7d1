#include "tests/support/LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace torvik::test {

struct LoopbackConnection::Native {
    explicit Native(int descriptor) : fd(descriptor) {}
    ~Native() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
    int receiveError = 0;
};

struct LoopbackListener::Native {
    explicit Native(int descriptor) : fd(descriptor) {}
    ~Native() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

LoopbackConnection::LoopbackConnection(std::unique_ptr<Native> native) : native_(std::move(native)) {}
LoopbackConnection::~LoopbackConnection() = default;
LoopbackConnection::LoopbackConnection(LoopbackConnection&&) noexcept = default;
LoopbackConnection& LoopbackConnection::operator=(LoopbackConnection&&) noexcept = default;

bool LoopbackConnection::Valid() const { return native_ && native_->fd >= 0; }

bool LoopbackConnection::WaitReadable(int waitMs) {
    pollfd p{native_->fd, POLLIN, 0};
    return ::poll(&p, 1, waitMs) > 0;
}

long LoopbackConnection::Receive(std::span<std::uint8_t> area) {
    for (;;) {
        const ssize_t n = ::recv(native_->fd, area.data(), area.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) native_->receiveError = errno;
        return static_cast<long>(n);
    }
}

int LoopbackConnection::ReceiveError() const { return native_->receiveError; }

std::size_t LoopbackConnection::Queued() const {
    int n = 0;
    return ::ioctl(native_->fd, FIONREAD, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool LoopbackConnection::SendAll(std::span<const std::uint8_t> bytes, bool byteByByte) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const std::size_t want = byteByByte ? 1 : bytes.size() - sent;
        const ssize_t n = ::send(native_->fd, bytes.data() + sent, want, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void LoopbackConnection::SetNoDelay() {
    const int one = 1;
    ::setsockopt(native_->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void LoopbackConnection::ShutdownSend() { ::shutdown(native_->fd, SHUT_WR); }

void LoopbackConnection::ResetOnClose() {
    const linger hard{1, 0};
    ::setsockopt(native_->fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

LoopbackListener::LoopbackListener(int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    native_ = std::make_unique<Native>(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0)
        throw std::runtime_error("bind/listen");
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() = default;

LoopbackConnection LoopbackListener::Accept(int waitMs) {
    pollfd p{native_->fd, POLLIN, 0};
    const int fd = ::poll(&p, 1, waitMs) > 0 ? ::accept4(native_->fd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    return LoopbackConnection(std::make_unique<LoopbackConnection::Native>(fd));
}

LoopbackConnection ConnectLoopback(std::uint16_t port, int receiveWindow) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && receiveWindow > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveWindow, sizeof receiveWindow);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        fd = -1;
    }
    return LoopbackConnection(std::make_unique<LoopbackConnection::Native>(fd));
}

std::uint16_t UnusedLoopbackPort() { return LoopbackListener(1).Port(); }

struct FullLoopbackListener::Fillers {
    ~Fillers() {
        for (const int fd : fds) ::close(fd);
    }
    std::vector<int> fds;
};

FullLoopbackListener::FullLoopbackListener() : fillers_(std::make_unique<Fillers>()) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(listener_.Port());
    // Connects until one is left waiting: the queue is full then.
    for (int i = 0; i < 16; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) throw std::runtime_error("socket");
        fillers_->fds.push_back(fd);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) continue;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 300) == 0) return;
    }
    throw std::runtime_error("the listen queue never filled");
}

FullLoopbackListener::~FullLoopbackListener() = default;

}  // namespace torvik::test
