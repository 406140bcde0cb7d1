#include "platform/TcpClient.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>

#include "platform/windows/NativeHandles.h"
#include "platform/windows/SocketLibrary.h"

namespace torvik {

struct CTcpClient::Socket {
    UniqueSocket socket;
    std::uint32_t receiveLimitMs = 0;  // 0: none set yet
};

namespace {

std::atomic<bool> winsockStarted{false};
std::atomic<WORD> winsockVersion{MAKEWORD(2, 2)};

// ioctlsocket takes the command as a long; FIONBIO is spelled unsigned.
OsErrorNumber SetNonBlocking(SOCKET socket, bool on) {
    u_long value = on ? 1 : 0;
    return ::ioctlsocket(socket, static_cast<long>(FIONBIO), &value) == 0 ? 0 : ::WSAGetLastError();
}

int Length(std::size_t size) { return size > INT_MAX ? INT_MAX : static_cast<int>(size); }

void SetLimit(SOCKET socket, int option, std::uint32_t ms) {
    const DWORD limit = ms;
    ::setsockopt(socket, SOL_SOCKET, option, reinterpret_cast<const char*>(&limit), sizeof limit);
}

using Deadline = std::chrono::steady_clock::time_point;

Deadline DeadlineAfter(std::uint32_t ms) { return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms); }

// How a wait for a socket ended.
enum class Wait { Ready, TimedOut, Stopped, Failed };

// What a wait waits for: bytes or the end to read, room to write, or a
// connect to finish (which shows as writable, or in the exception set when
// it failed).
enum class Ready { Read, Write, Connect };

// Waits with select until `socket` is ready or `deadline` passes; with a stop
// token that can be stopped, in slices that look at it. `error` is select's
// own on Failed; `inFailedSet` whether a connect ended in the exception set.
// select, not WSAPoll: before Windows 10 2004 WSAPoll never reports a refused
// connect, so the user would see a timeout instead of 10061.
Wait WaitFor(SOCKET socket, Ready ready, Deadline deadline, const std::stop_token& stop, OsErrorNumber& error,
             bool& inFailedSet) {
    for (;;) {
        if (stop.stop_requested()) return Wait::Stopped;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return Wait::TimedOut;
        const auto slice = stop.stop_possible() ? std::min<std::int64_t>(left.count(), CTcpClient::kStopSliceMs)
                                                : static_cast<std::int64_t>(left.count());
        fd_set readable;
        fd_set writable;
        fd_set failed;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        if (ready == Ready::Read) FD_SET(socket, &readable);
        if (ready != Ready::Read) FD_SET(socket, &writable);
        if (ready == Ready::Connect) FD_SET(socket, &failed);
        timeval wait{};
        wait.tv_sec = static_cast<long>(slice / 1000);
        wait.tv_usec = static_cast<long>((slice % 1000) * 1000);
        const int count = ::select(0, &readable, &writable, &failed, &wait);
        if (count == SOCKET_ERROR) {
            error = ::WSAGetLastError();
            return Wait::Failed;
        }
        if (count > 0) {
            inFailedSet = FD_ISSET(socket, &failed) != 0;
            return Wait::Ready;
        }
        // Nothing yet: the loop sees the deadline and the token.
    }
}

// The outcome of a non-blocking connect that select reported finished. A
// failed connect shows in the exception set.
OsErrorNumber ConnectResult(SOCKET socket, bool inFailedSet) {
    int error = 0;
    int size = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0) {
        return ::WSAGetLastError();
    }
    if (error == 0 && inFailedSet) return WSAECONNREFUSED;
    return error;
}

}  // namespace

// Winsock stays started for the program's life once a client needs it; a
// start that failed is tried again by the next client.
bool StartSocketLibrary(OsErrorNumber& error) {
    error = 0;
    if (winsockStarted) return true;
    WSADATA data{};
    error = ::WSAStartup(winsockVersion, &data);
    if (error == 0) winsockStarted = true;
    return error == 0;
}

void OverrideSocketLibraryVersion(std::optional<std::uint16_t> version) {
    winsockVersion = version.value_or(MAKEWORD(2, 2));
    winsockStarted = false;
}

CTcpClient::CTcpClient(std::stop_token stop) : stop_(std::move(stop)), socket_(std::make_unique<Socket>()) {}

bool CTcpClient::KeepStopped() {
    lastError_ = WSAECANCELLED;
    stopped_ = true;
    return false;
}

CTcpClient::~CTcpClient() {
    if (socket_->socket) ::shutdown(socket_->socket.get(), SD_BOTH);
}

bool CTcpClient::Open() {
    if (OsErrorNumber error = 0; !StartSocketLibrary(error)) return Keep(error);
    socket_->socket.reset(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    return Keep(socket_->socket ? 0 : ::WSAGetLastError());
}

bool CTcpClient::Connect(const std::string& ipv4, std::uint16_t port, std::uint32_t limitMs) {
    const SOCKET socket = socket_->socket.get();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    if (::inet_pton(AF_INET, ipv4.c_str(), &address.sin_addr) != 1) return Keep(WSAEINVAL);

    if (const OsErrorNumber error = SetNonBlocking(socket, true); error != 0) return Keep(error);
    OsErrorNumber error = 0;
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = ::WSAGetLastError();
        if (error == WSAEWOULDBLOCK) {
            error = 0;
            bool inFailedSet = false;
            switch (WaitFor(socket, Ready::Connect, DeadlineAfter(limitMs), stop_, error, inFailedSet)) {
                case Wait::Stopped:
                    return KeepStopped();
                case Wait::TimedOut:
                    error = WSAETIMEDOUT;
                    break;
                case Wait::Failed:
                    break;
                case Wait::Ready:
                    error = ConnectResult(socket, inFailedSet);
                    break;
            }
        }
    }
    if (error == 0) error = SetNonBlocking(socket, false);
    return Keep(error);
}

bool CTcpClient::SendAll(std::span<const std::uint8_t> bytes, std::uint32_t limitMs) {
    const SOCKET socket = socket_->socket.get();
    const bool stoppable = stop_.stop_possible();
    if (!stoppable) SetLimit(socket, SO_SNDTIMEO, limitMs);
    for (std::size_t sent = 0; sent < bytes.size();) {
        if (stoppable) {
            OsErrorNumber error = 0;
            bool inFailedSet = false;
            switch (WaitFor(socket, Ready::Write, DeadlineAfter(limitMs), stop_, error, inFailedSet)) {
                case Wait::Stopped:
                    return KeepStopped();
                case Wait::TimedOut:
                    return Keep(WSAETIMEDOUT);
                case Wait::Failed:
                    return Keep(error);
                case Wait::Ready:
                    break;
            }
        }
        const int n =
            ::send(socket, reinterpret_cast<const char*>(bytes.data() + sent), Length(bytes.size() - sent), 0);
        if (n == SOCKET_ERROR) return Keep(::WSAGetLastError());
        if (n == 0) return Keep(WSAECONNABORTED);
        sent += static_cast<std::size_t>(n);
    }
    return Keep(0);
}

bool CTcpClient::ShutdownSend() {
    return Keep(::shutdown(socket_->socket.get(), SD_SEND) == 0 ? 0 : ::WSAGetLastError());
}

std::ptrdiff_t CTcpClient::Receive(std::span<std::uint8_t> into, std::uint32_t limitMs) {
    const SOCKET socket = socket_->socket.get();
    if (stop_.stop_possible()) {
        // The wait is ours: the receive below finds bytes or the end.
        OsErrorNumber error = 0;
        bool inFailedSet = false;
        switch (WaitFor(socket, Ready::Read, DeadlineAfter(limitMs), stop_, error, inFailedSet)) {
            case Wait::Stopped:
                KeepStopped();
                return -1;
            case Wait::TimedOut:
                Keep(WSAETIMEDOUT);  // what a receive limit of the socket's own gives
                return -1;
            case Wait::Failed:
                Keep(error);
                return -1;
            case Wait::Ready:
                break;
        }
    } else if (socket_->receiveLimitMs != limitMs) {
        SetLimit(socket, SO_RCVTIMEO, limitMs);
        socket_->receiveLimitMs = limitMs;
    }
    const int n = ::recv(socket, reinterpret_cast<char*>(into.data()), Length(into.size()), 0);
    Keep(n < 0 ? ::WSAGetLastError() : 0);
    return n < 0 ? -1 : n;
}

}  // namespace torvik
