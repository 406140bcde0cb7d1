#include "tests/support/LoopbackSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <stdexcept>

namespace torvik::test {
namespace {

// Winsock stays started for the test program's life.
void StartWinsock() {
    // The function-local static runs WSAStartup once, with thread-safe initialisation, and caches
    // the outcome; after a failed start, this call and every later one throws.
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) throw std::runtime_error("WSAStartup");
}

// Waits up to waitMs milliseconds for the socket to become readable; on a listening socket that
// means a pending connection. A timeout and a WSAPoll error (-1) both return false.
bool Readable(SOCKET socket, int waitMs) {
    WSAPOLLFD p{};
    p.fd = socket;
    p.events = POLLRDNORM;
    return ::WSAPoll(&p, 1, waitMs) > 0;
}

}  // namespace

// Holds a connection's socket and its last receive error; closing on destruction gives the owning
// CLoopbackConnection sole charge of the handle.
struct CLoopbackConnection::Native {
    explicit Native(SOCKET s) : socket(s) {}
    ~Native() {
        if (socket != INVALID_SOCKET) ::closesocket(socket);
    }
    SOCKET socket;
    // Zero until a recv fails; each later failure overwrites it, and a successful recv leaves it
    // as it was.
    int receiveError = 0;
};

struct CLoopbackListener::Native {
    explicit Native(SOCKET s) : socket(s) {}
    ~Native() {
        if (socket != INVALID_SOCKET) ::closesocket(socket);
    }
    SOCKET socket;
};

CLoopbackConnection::CLoopbackConnection(std::unique_ptr<Native> native) : native_(std::move(native)) {}
CLoopbackConnection::~CLoopbackConnection() = default;
// A defaulted move leaves the source with a null native_, so Valid() on a moved-from connection is
// false, and the other methods, which dereference native_, must not be called on it.
CLoopbackConnection::CLoopbackConnection(CLoopbackConnection&&) noexcept = default;
CLoopbackConnection& CLoopbackConnection::operator=(CLoopbackConnection&&) noexcept = default;

bool CLoopbackConnection::Valid() const { return native_ && native_->socket != INVALID_SOCKET; }

bool CLoopbackConnection::WaitReadable(int waitMs) { return Readable(native_->socket, waitMs); }

long CLoopbackConnection::Receive(std::span<std::uint8_t> area) {
    // recv takes an int length, so a span longer than INT_MAX is read at most INT_MAX bytes per
    // call.
    const int size = area.size() > INT_MAX ? INT_MAX : static_cast<int>(area.size());
    const int n = ::recv(native_->socket, reinterpret_cast<char*>(area.data()), size, 0);
    // Only a negative result records an error; 0, an orderly close by the peer, keeps the previous
    // one.
    if (n < 0) native_->receiveError = ::WSAGetLastError();
    return n;
}

int CLoopbackConnection::ReceiveError() const { return native_->receiveError; }

std::size_t CLoopbackConnection::Queued() const {
    u_long n = 0;
    // An ioctlsocket failure reads as 0, the same as an empty receive buffer.
    return ::ioctlsocket(native_->socket, FIONREAD, &n) == 0 ? static_cast<std::size_t>(n) : 0;
}

bool CLoopbackConnection::SendAll(std::span<const std::uint8_t> bytes, bool byteByByte) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const std::size_t left = bytes.size() - sent;
        // byteByByte offers one byte per send so the data leaves in many small pieces; otherwise
        // each call offers everything left, capped at INT_MAX.
        const int want = byteByByte ? 1 : (left > INT_MAX ? INT_MAX : static_cast<int>(left));
        const int n = ::send(native_->socket, reinterpret_cast<const char*>(bytes.data() + sent), want, 0);
        // A zero or SOCKET_ERROR result stops with false; bytes already sent stay sent.
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Turns off Nagle's algorithm so small sends, such as the byteByByte ones, are not held back to be
// coalesced; the setsockopt result is ignored.
void CLoopbackConnection::SetNoDelay() {
    const BOOL one = TRUE;
    ::setsockopt(native_->socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
}

// Sends FIN after any queued data; this end can still receive.
void CLoopbackConnection::ShutdownSend() { ::shutdown(native_->socket, SD_SEND); }

void CLoopbackConnection::ResetOnClose() {
    // Linger on with a zero timeout makes the later closesocket abort the connection, so the peer
    // sees a reset instead of an orderly close.
    const linger hard{1, 0};
    ::setsockopt(native_->socket, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
}

CLoopbackListener::CLoopbackListener(int backlog) {
    StartWinsock();
    // A failure here throws before native_ owns anything.
    const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) throw std::runtime_error("socket");
    // Ownership is taken before bind and listen, so a throw from either still closes the socket
    // through the already-constructed native_.
    native_ = std::make_unique<Native>(s);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // sin_port stays 0 from value-initialisation, which makes bind choose a free port.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(s, backlog) != 0)
        throw std::runtime_error("bind/listen");
    // getsockname reads back the port that bind chose; its result is not checked.
    int length = sizeof address;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
}

CLoopbackListener::~CLoopbackListener() = default;

CLoopbackConnection CLoopbackListener::Accept(int waitMs) {
    // A timeout yields INVALID_SOCKET here, and a failed accept returns it too, so the caller gets
    // an invalid connection instead of an exception.
    const SOCKET s = Readable(native_->socket, waitMs) ? ::accept(native_->socket, nullptr, nullptr) : INVALID_SOCKET;
    return CLoopbackConnection(std::make_unique<CLoopbackConnection::Native>(s));
}

CLoopbackConnection ConnectLoopback(std::uint16_t port, int receiveWindow) {
    StartWinsock();
    SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // The receive buffer is set before connect, so it applies from the handshake on; a
    // non-positive receiveWindow keeps the system default.
    if (s != INVALID_SOCKET && receiveWindow > 0)
        ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&receiveWindow), sizeof receiveWindow);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // A refused or failed connect closes the socket and returns an invalid connection; only a
    // failed Winsock start throws.
    if (s != INVALID_SOCKET && ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::closesocket(s);
        s = INVALID_SOCKET;
    }
    return CLoopbackConnection(std::make_unique<CLoopbackConnection::Native>(s));
}

// The temporary listener closes when this expression ends, so nothing listens on the returned port
// and a connect to it is expected to be refused.
std::uint16_t UnusedLoopbackPort() { return CLoopbackListener(1).Port(); }

}  // namespace torvik::test
