/*
 * Implements the loopback test sockets with POSIX calls. Each Native owns one descriptor and
 * closes it when destroyed, so connections move their socket but never copy it. Accept and
 * ConnectLoopback report failure by wrapping descriptor -1, which Valid then reports as false.
 * CFullLoopbackListener keeps its filler connections open for its whole life so the listener's
 * queue stays full.
 */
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

struct CLoopbackConnection::Native {
    explicit Native(int descriptor) : fd(descriptor) {}
    ~Native() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
    int receiveError = 0;
};

struct CLoopbackListener::Native {
    explicit Native(int descriptor) : fd(descriptor) {}
    ~Native() {
        if (fd >= 0) ::close(fd);
    }
    int fd;
};

CLoopbackConnection::CLoopbackConnection(std::unique_ptr<Native> native) : native_(std::move(native)) {}
CLoopbackConnection::~CLoopbackConnection() = default;
CLoopbackConnection::CLoopbackConnection(CLoopbackConnection&&) noexcept = default;
CLoopbackConnection& CLoopbackConnection::operator=(CLoopbackConnection&&) noexcept = default;

bool CLoopbackConnection::Valid() const { return native_ && native_->fd >= 0; }

bool CLoopbackConnection::WaitReadable(int waitMs) {
    pollfd p{native_->fd, POLLIN, 0};
    return ::poll(&p, 1, waitMs) > 0;
}

// Retries when a signal interrupts the receive. Any other failure stores errno for ReceiveError,
// where it stays until the next failing receive replaces it.
long CLoopbackConnection::Receive(std::span<std::uint8_t> area) {
    for (;;) {
        const ssize_t n = ::recv(native_->fd, area.data(), area.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) native_->receiveError = errno;
        return static_cast<long>(n);
    }
}

int CLoopbackConnection::ReceiveError() const { return native_->receiveError; }

std::size_t CLoopbackConnection::Queued() const {
    int n = 0;
    return ::ioctl(native_->fd, FIONREAD, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
}

bool CLoopbackConnection::SendAll(std::span<const std::uint8_t> bytes, bool byteByByte) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const std::size_t want = byteByByte ? 1 : bytes.size() - sent;
        // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
        // SIGPIPE, which would end the test process.
        const ssize_t n = ::send(native_->fd, bytes.data() + sent, want, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void CLoopbackConnection::SetNoDelay() {
    const int one = 1;
    ::setsockopt(native_->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

void CLoopbackConnection::ShutdownSend() { ::shutdown(native_->fd, SHUT_WR); }

void CLoopbackConnection::ResetOnClose() {
    // Linger on with a zero timeout makes close send a reset instead of an orderly end.
    const linger hard{1, 0};
    ::setsockopt(native_->fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

CLoopbackListener::CLoopbackListener(int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    // The descriptor is owned before bind, so a throw below still closes it through the member's
    // destructor.
    native_ = std::make_unique<Native>(fd);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname below reads which one it chose.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, backlog) != 0)
        throw std::runtime_error("bind/listen");
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
}

CLoopbackListener::~CLoopbackListener() = default;

CLoopbackConnection CLoopbackListener::Accept(int waitMs) {
    pollfd p{native_->fd, POLLIN, 0};
    // A timeout or a failed accept yields -1, giving an invalid connection rather than an
    // exception.
    const int fd = ::poll(&p, 1, waitMs) > 0 ? ::accept4(native_->fd, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    return CLoopbackConnection(std::make_unique<CLoopbackConnection::Native>(fd));
}

CLoopbackConnection ConnectLoopback(std::uint16_t port, int receiveWindow) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connect because TCP fixes the window scale during the handshake.
    if (fd >= 0 && receiveWindow > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveWindow, sizeof receiveWindow);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        fd = -1;
    }
    return CLoopbackConnection(std::make_unique<CLoopbackConnection::Native>(fd));
}

// The temporary listener closes at the end of this statement, leaving its port free.
std::uint16_t UnusedLoopbackPort() { return CLoopbackListener(1).Port(); }

struct CFullLoopbackListener::Fillers {
    ~Fillers() {
        for (const int fd : fds) ::close(fd);
    }
    std::vector<int> fds;
};

CFullLoopbackListener::CFullLoopbackListener() : fillers_(std::make_unique<Fillers>()) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(listener_.Port());
    // Connects until one is left waiting: the queue is full then.
    for (int i = 0; i < 16; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) throw std::runtime_error("socket");
        fillers_->fds.push_back(fd);
        // A non-blocking connect that completes at once went into the queue. Otherwise poll waits
        // 300 ms; a timeout means the handshake got no answer, so the queue is full and the
        // sockets made so far stay open to keep it full. After 16 tries the constructor throws,
        // and fillers_ closes them.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) continue;
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 300) == 0) return;
    }
    throw std::runtime_error("the listen queue never filled");
}

CFullLoopbackListener::~CFullLoopbackListener() = default;

}  // namespace torvik::test
