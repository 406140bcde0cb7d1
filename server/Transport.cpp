/*
 * Carries one request packet to the server over TCP and collects the reply in the caller's
 * ReplyBuffer. The socket is connected within the settings' connect limit, the packet is sent, the
 * write side is shut to mark the request's end, and reading goes on until the server closes.
 * Failures are traced with their errno and become ServerNoSocket or ServerTransferFailed. ServerOk
 * only means the held bytes are ready to be checked, even when the buffer stopped taking more.
 */
#include "server/Transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "trace/Trace.h"

namespace torvik {
namespace {

// Closes the socket on every path.
class Socket {
public:
    // SOCK_CLOEXEC keeps the descriptor out of programs started by exec; a failed socket call
    // leaves fd_ at -1, which TransferPacket checks before any use.
    Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP)) {}
    ~Socket() {
        if (fd_ >= 0) {
            ::shutdown(fd_, SHUT_RDWR);
            ::close(fd_);
        }
    }
    // Copying is deleted so that exactly one object shuts and closes the descriptor.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

void TraceError(const char* what, int error) { WriteTrace(std::string(what) + std::to_string(error)); }

// Splits milliseconds into seconds and microseconds, e.g. 2500 ms gives 2 s and 500000 µs.
timeval Timeval(std::uint32_t ms) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(ms / 1000);
    tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    return tv;
}

// Connects within `limitMs`; returns 0 or the errno of the failure.
int Connect(int fd, const sockaddr_in& address, std::uint32_t limitMs) {
    // Non-blocking mode lets poll bound the connect by a deadline instead of the system's own
    // connect timeout.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return errno;
    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        // EINPROGRESS means the connect goes on in the background; any other errno fails at once.
        if (error == EINPROGRESS) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
            for (;;) {
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) {
                    error = ETIMEDOUT;
                    break;
                }
                pollfd p{fd, POLLOUT, 0};
                const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
                // A signal cut the wait short; the loop retries with the time that is left.
                if (ready < 0 && errno == EINTR) continue;
                if (ready < 0) {
                    error = errno;
                    break;
                }
                if (ready == 0) continue;  // the loop sees the deadline
                socklen_t size = sizeof error;
                // Writability only says the attempt ended; SO_ERROR holds its outcome, 0 when
                // connected.
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
                break;
            }
        }
    }
    // Blocking mode is restored only on success, so that send and recv below are bounded by
    // SO_SNDTIMEO and SO_RCVTIMEO; a failed socket is dropped anyway.
    if (error == 0 && ::fcntl(fd, F_SETFL, flags) < 0) error = errno;
    return error;
}

}  // namespace

ServerStatus TransferPacket(const ServerSettings& settings, std::uint16_t port, std::span<const std::uint8_t> packet,
                            ReplyBuffer& reply) {
    Socket socket;
    if (socket.fd() < 0) {
        TraceError("Socket failed with error: ", errno);
        return ServerNoSocket;
    }
    const int fd = socket.fd();

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // inet_pton takes only numeric IPv4 text, so a host name or empty address becomes EINVAL and
    // is traced as a connect failure.
    int error = ::inet_pton(AF_INET, settings.address.c_str(), &address.sin_addr) == 1 ? 0 : EINVAL;
    if (error == 0) error = Connect(fd, address, settings.connectLimitMs);
    if (error != 0) {
        TraceError("Socket connect failed with error: ", error);
        return ServerTransferFailed;
    }

    // The packet is small, but a server that reads nothing must not hold us.
    const timeval sendLimit = Timeval(settings.receiveLimitMs);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    for (std::size_t sent = 0; sent < packet.size();) {
        // MSG_NOSIGNAL makes a closed peer show up as EPIPE instead of a SIGPIPE that would end
        // the process.
        const ssize_t n = ::send(fd, packet.data() + sent, packet.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        // A send of 0 bytes with data left is treated as a broken pipe.
        if (n <= 0) {
            TraceError("Socket send failed with error: ", n < 0 ? errno : EPIPE);
            return ServerTransferFailed;
        }
        sent += static_cast<std::size_t>(n);
    }
    // Shutting the write side tells the server the request is complete; the reply then ends when
    // the server closes, seen as recv returning 0.
    if (::shutdown(fd, SHUT_WR) != 0) {
        TraceError("Socket shutdown failed with error: ", errno);
        return ServerTransferFailed;
    }

    const timeval receiveLimit = Timeval(settings.receiveLimitMs);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &receiveLimit, sizeof receiveLimit);
    for (;;) {
        const std::span<std::uint8_t> space = reply.Space();
        const ssize_t n = ::recv(fd, space.data(), space.size(), 0);
        if (n > 0) {
            // Reading stops at once; the bytes held and the total received are left for the caller
            // to judge.
            if (!reply.Commit(static_cast<std::size_t>(n))) return ServerOk;  // over the limit: the exchange refuses it
            continue;
        }
        if (n == 0) return ServerOk;
        if (errno == EINTR) continue;
        // A receive timeout from SO_RCVTIMEO also ends here, with errno EAGAIN or EWOULDBLOCK.
        WriteTrace("Recv failed (" + std::to_string(n) + ") with error: " + std::to_string(errno));
        return ServerTransferFailed;
    }
}

}  // namespace torvik
