/*
 * Runs a scripted TCP server on loopback. The constructor listens, then starts an accept thread
 * that gives each connection its own thread. That thread reads the request until the client
 * half-closes, records it, and asks the script for a response by connection index and parsed
 * request. It then sends the response and ends the connection the way the response asks. requests_
 * and stop_ are shared under mutex_. The destructor sets stop_, wakes any held connections, and
 * joins the accept thread before the connection threads, because only the accept thread adds to
 * connections_.
 */
#include "FaultServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "tests/support/Loopback.h"

namespace torvik::test {
namespace {

constexpr int kPollMs = 20;
constexpr int kGiveUpMs = 10000;  // a broken test must not hang the suite

// Reads until the peer half-closes (or errors, or kGiveUpMs pass).
Bytes ReadUntilEnd(int fd) {
    Bytes bytes;
    std::uint8_t chunk[4096];
    // waited counts only idle polls, so a peer that keeps sending is read with no time limit, and
    // only 10000 ms of silence ends the loop.
    for (int waited = 0; waited < kGiveUpMs;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, kPollMs);
        if (ready == 0) {
            waited += kPollMs;
            continue;
        }
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        // recv returns 0 on the peer's half-close and a negative value on an error; either one
        // ends the read.
        if (n <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

void SendAll(int fd, const Bytes& bytes, bool byteByByte) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // In byte-by-byte mode each send carries one byte, and Serve sets TCP_NODELAY so these
        // small sends are not held back to be merged.
        const std::size_t want = byteByByte ? 1 : bytes.size() - sent;
        // MSG_NOSIGNAL makes a send to a closed client fail with an error instead of raising
        // SIGPIPE.
        const ssize_t n = ::send(fd, bytes.data() + sent, want, MSG_NOSIGNAL);
        if (n <= 0) return;  // the client left; nothing more to do
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace

FaultServer::FaultServer(Script script) : script_(std::move(script)) {
    // The listener exists before the thread starts, so Run never polls an unset listener_.
    listener_ = ListenOnLoopback(port_, 64);
    thread_ = std::thread([this] { Run(); });
}

FaultServer::~FaultServer() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    stopped_.notify_all();
    // Run must end first, because it is the only code that appends to connections_.
    thread_.join();
    for (auto& t : connections_) t.join();
    ::close(listener_);
}

std::vector<Bytes> FaultServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

Bytes FaultServer::MaskedFrom(const Bytes& reply, std::size_t from, const ParsedRequest& request) {
    // from is clamped to the reply's size, so a start past the end gives an empty result instead
    // of an iterator out of range.
    Bytes out(reply.begin() + static_cast<std::ptrdiff_t>(std::min(from, reply.size())), reply.end());
    MaskReply(out, request.key);
    return out;
}

void FaultServer::Run() {
    // index numbers the accepted connections from 0 in accept order, and that number is what the
    // script receives.
    for (int index = 0; !stop_;) {
        pollfd p{listener_, POLLIN, 0};
        // The short poll timeout makes the loop recheck stop_ every 20 ms.
        if (::poll(&p, 1, kPollMs) <= 0) continue;
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        connections_.emplace_back([this, fd, i = index++] { Serve(fd, i); });
    }
}

void FaultServer::Serve(int fd, int index) {
    const Bytes packet = ReadUntilEnd(fd);
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(packet);
    }
    const Response response = script_(index, ParseRequestPacket(packet));
    if (response.byteByByte) {
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    SendAll(fd, response.bytes, response.byteByByte);
    switch (response.ending) {
    case Ending::Close:
        ::shutdown(fd, SHUT_WR);
        ReadUntilEnd(fd);  // let the client close first: no RST over unread bytes
        break;
    case Ending::Reset: {
        // Linger switched on with a zero timeout makes the close below abort the connection with a
        // reset instead of closing it in order.
        const linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        break;
    }
    case Ending::HoldUntilClosed: {
        std::unique_lock lock(mutex_);
        // The connection is held open until the destructor sets stop_ and notifies.
        stopped_.wait(lock, [this] { return stop_.load(); });
        break;
    }
    }
    ::close(fd);
}

}  // namespace torvik::test
