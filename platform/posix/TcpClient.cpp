/*
 * Implements CTcpClient over a POSIX IPv4 TCP socket. Each operation passes its errno, or 0, to
 * Keep and returns Keep's result. KeepStopped instead records ECANCELED and marks the client
 * stopped. Limits work in one of two ways. When the stop token can be stopped, every wait is a
 * poll in slices of at most kStopSliceMs so a stop request is seen, and sends do not block.
 * Otherwise the socket's own SO_SNDTIMEO and SO_RCVTIMEO timeouts do the waiting. Open must come
 * first, since Connect, SendAll, ShutdownSend and Receive all use the descriptor it creates.
 */
#include "platform/TcpClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/posix/FileDescriptor.h"

namespace torvik {

// Holds the descriptor and the receive timeout last set on it, so Receive skips setsockopt while
// its limit stays the same.
struct CTcpClient::Socket {
    FileDescriptor fd;
    std::uint32_t receiveLimitMs = 0;  // 0: none set yet
};

namespace {

// For example, 2500 ms gives 2 s and 500000 us.
timeval Timeval(std::uint32_t ms) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    return tv;
}

using Deadline = std::chrono::steady_clock::time_point;

Deadline DeadlineAfter(std::uint32_t ms) { return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms); }

// How a wait for a socket ended.
enum class Wait { Ready, TimedOut, Stopped, Failed };

// Polls `fd` for `events` until it is ready or `deadline` passes; with a
// stop token that can be stopped, in slices that look at it. `error` is
// poll's own on Failed.
Wait WaitFor(int fd, short events, Deadline deadline, const std::stop_token& stop, OsErrorNumber& error) {
    // The time left is computed again on each pass, so neither EINTR nor an empty slice stretches
    // the deadline.
    for (;;) {
        if (stop.stop_requested()) return Wait::Stopped;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // duration_cast truncates, so a deadline less than a millisecond away counts as passed.
        if (left.count() <= 0) return Wait::TimedOut;
        const auto slice = stop.stop_possible() ? std::min<std::int64_t>(left.count(), CTcpClient::kStopSliceMs)
                                                : static_cast<std::int64_t>(left.count());
        pollfd p{fd, events, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(slice));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            error = errno;
            return Wait::Failed;
        }
        // poll also counts POLLERR and POLLHUP as ready, so Ready means the socket will answer,
        // not that it succeeded; the caller's send, recv or SO_ERROR reveals a failure.
        if (ready > 0) return Wait::Ready;
        // Nothing yet: the loop sees the deadline and the token.
    }
}

// The outcome of a non-blocking connect that poll reported finished.
OsErrorNumber ConnectResult(int fd) {
    int error = 0;
    socklen_t size = sizeof error;
    // SO_ERROR holds the connect's own errno, and 0 when it succeeded.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno;
    return error;
}

}  // namespace

// The Socket is allocated at once and stays empty until Open.
CTcpClient::CTcpClient(std::stop_token stop) : stop_(std::move(stop)), socket_(std::make_unique<Socket>()) {}

CTcpClient::~CTcpClient() {
    if (socket_->fd) ::shutdown(socket_->fd.get(), SHUT_RDWR);
}

bool CTcpClient::KeepStopped() {
    lastError_ = ECANCELED;
    stopped_ = true;
    return false;
}

// There is no socket library to start on POSIX, so this always succeeds with error 0.
bool StartSocketLibrary(OsErrorNumber& error) {
    error = 0;
    return true;
}

bool CTcpClient::Open() {
    // SOCK_CLOEXEC keeps the socket from passing into programs started with exec.
    socket_->fd.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
    return Keep(socket_->fd ? 0 : errno);
}

bool CTcpClient::Connect(const std::string& ipv4, std::uint16_t port, std::uint32_t limitMs) {
    const int fd = socket_->fd.get();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Only dotted IPv4 text is accepted; a host name gives EINVAL.
    if (::inet_pton(AF_INET, ipv4.c_str(), &address.sin_addr) != 1) return Keep(EINVAL);

    const int flags = ::fcntl(fd, F_GETFL);
    // The socket is non-blocking only during the connect, so that its wait can be bounded and
    // stopped. The old flags are put back below, but only after a successful connect.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return Keep(errno);
    OsErrorNumber error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        // EINPROGRESS is the usual start of a non-blocking connect; any other errno fails at once.
        if (error == EINPROGRESS) {
            error = 0;
            switch (WaitFor(fd, POLLOUT, DeadlineAfter(limitMs), stop_, error)) {
                case Wait::Stopped:
                    return KeepStopped();
                case Wait::TimedOut:
                    error = ETIMEDOUT;
                    break;
                case Wait::Failed:
                    break;
                case Wait::Ready:
                    // POLLOUT shows only that the connect finished; SO_ERROR tells whether it
                    // worked.
                    error = ConnectResult(fd);
                    break;
            }
        }
    }
    // Restoring blocking mode lets the socket timeouts of the non-stoppable paths take effect. If
    // fcntl fails, its errno becomes the result.
    if (error == 0 && ::fcntl(fd, F_SETFL, flags) < 0) error = errno;
    return Keep(error);
}

bool CTcpClient::SendAll(std::span<const std::uint8_t> bytes, std::uint32_t limitMs) {
    const int fd = socket_->fd.get();
    const bool stoppable = stop_.stop_possible();
    // The kernel applies this timeout to each send call separately, so limitMs bounds each
    // blocking send rather than the whole transfer.
    if (!stoppable) {
        const timeval limit = Timeval(limitMs);
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    }
    for (std::size_t sent = 0; sent < bytes.size();) {
        if (stoppable) {
            OsErrorNumber error = 0;
            // Each wait gets a fresh deadline, so here too limitMs bounds each wait for room
            // rather than the whole send.
            switch (WaitFor(fd, POLLOUT, DeadlineAfter(limitMs), stop_, error)) {
                case Wait::Stopped:
                    return KeepStopped();
                case Wait::TimedOut:
                    return Keep(EAGAIN);
                case Wait::Failed:
                    return Keep(error);
                case Wait::Ready:
                    break;
            }
        }
        // Waited for room above when stoppable; the send itself then never blocks.
        const ssize_t n =
            ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | (stoppable ? MSG_DONTWAIT : 0));
        // On the stoppable path, EAGAIN means the room vanished after poll, so it waits again.
        // Without a token, EAGAIN is the expired send timeout and is returned as the error.
        if (n < 0 && (errno == EINTR || (stoppable && (errno == EAGAIN || errno == EWOULDBLOCK)))) continue;
        if (n < 0) return Keep(errno);
        // A send of a non-empty rest that returns 0 is taken as a closed peer.
        if (n == 0) return Keep(EPIPE);
        sent += static_cast<std::size_t>(n);
    }
    return Keep(0);
}

// A half-close: the peer sees the end of the stream while this side can still receive.
bool CTcpClient::ShutdownSend() { return Keep(::shutdown(socket_->fd.get(), SHUT_WR) == 0 ? 0 : errno); }

// Returns the bytes read, 0 at the peer's orderly end of stream, or -1 with the errno kept.
std::ptrdiff_t CTcpClient::Receive(std::span<std::uint8_t> into, std::uint32_t limitMs) {
    const int fd = socket_->fd.get();
    if (stop_.stop_possible()) {
        // The wait is ours: the receive below finds bytes or the end.
        OsErrorNumber error = 0;
        switch (WaitFor(fd, POLLIN, DeadlineAfter(limitMs), stop_, error)) {
            case Wait::Stopped:
                KeepStopped();
                return -1;
            case Wait::TimedOut:
                Keep(EAGAIN);  // what a receive limit of the socket's own gives
                return -1;
            case Wait::Failed:
                Keep(error);
                return -1;
            case Wait::Ready:
                break;
        }
    } else if (socket_->receiveLimitMs != limitMs) {
        // A limit of 0 equals the initial value and needs no call, since a zero timeval and the
        // socket's default both mean no timeout.
        const timeval limit = Timeval(limitMs);
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        socket_->receiveLimitMs = limitMs;
    }
    for (;;) {
        const ssize_t n = ::recv(fd, into.data(), into.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        // On the non-stoppable path an expired SO_RCVTIMEO shows up here as EAGAIN, the same error
        // a timed-out stoppable wait records.
        Keep(n < 0 ? errno : 0);
        return n < 0 ? -1 : n;
    }
}

}  // namespace torvik
