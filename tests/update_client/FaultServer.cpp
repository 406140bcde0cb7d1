/*
 * Runs a loopback server whose constructor starts an accept loop on its own thread, and each
 * accepted connection gets a further thread. That thread reads the request until the client
 * half-closes, records the raw packet under the mutex, and answers with whatever the script
 * returns for the connection's index and parsed request. The destructor sets the stop flag under
 * the mutex and wakes connections held open. It then joins the accept thread before the connection
 * threads, so connections_ stops growing before it is walked.
 */
#include "FaultServer.h"

#include <algorithm>

namespace torvik::test {
namespace {

constexpr int kPollMs = 20;
constexpr int kGiveUpMs = 10000;  // a broken test must not hang the suite

// Reads until the peer half-closes (or errors, or kGiveUpMs pass).
Bytes ReadUntilEnd(CLoopbackConnection& connection) {
    Bytes bytes;
    std::uint8_t chunk[4096];
    // waited grows only on polls that time out, so kGiveUpMs bounds idle time, not the total: a
    // steady trickle of bytes keeps the loop reading.
    for (int waited = 0; waited < kGiveUpMs;) {
        if (!connection.WaitReadable(kPollMs)) {
            waited += kPollMs;
            continue;
        }
        const long n = connection.Receive(chunk);
        // Zero is the peer's half-close and a negative value an error; both end the read and keep
        // the bytes already gathered.
        if (n <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
}

}  // namespace

CFaultServer::CFaultServer(Script script) : script_(std::move(script)) {
    thread_ = std::thread([this] { Run(); });
}

CFaultServer::~CFaultServer() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    stopped_.notify_all();
    thread_.join();
    // Safe to walk only now: the accept thread, the sole writer of connections_, has been joined.
    for (auto& t : connections_) t.join();
}

std::vector<Bytes> CFaultServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

Bytes CFaultServer::MaskedFrom(const Bytes& reply, std::size_t from, const ParsedRequest& request) {
    // from is clamped to the reply's size, so a start past the end yields an empty reply; a
    // 2088-byte reply from 1000 yields its last 1088 bytes, masked from key byte 0.
    Bytes out(reply.begin() + static_cast<std::ptrdiff_t>(std::min(from, reply.size())), reply.end());
    MaskReply(out, request.key);
    return out;
}

void CFaultServer::Run() {
    // Accept returns an invalid connection after kPollMs with nobody waiting, which lets the loop
    // recheck stop_; index grows only for accepted connections.
    for (int index = 0; !stop_;) {
        CLoopbackConnection connection = listener_.Accept(kPollMs);
        if (!connection.Valid()) continue;
        connections_.emplace_back([this, c = std::move(connection), i = index++]() mutable { Serve(std::move(c), i); });
    }
}

void CFaultServer::Serve(CLoopbackConnection connection, int index) {
    const Bytes packet = ReadUntilEnd(connection);
    {
        std::lock_guard lock(mutex_);
        // The packet is recorded before the script runs, and even when it does not parse.
        requests_.push_back(packet);
    }
    const Response response = script_(index, ParseRequestPacket(packet));
    if (response.byteByByte) connection.SetNoDelay();
    connection.SendAll(response.bytes, response.byteByByte);  // false: the client left
    switch (response.ending) {
        case Ending::Close:
            connection.ShutdownSend();
            ReadUntilEnd(connection);  // let the client close first: no RST over unread bytes
            break;
        case Ending::Reset:
            connection.ResetOnClose();
            break;
        case Ending::HoldUntilClosed: {
            std::unique_lock lock(mutex_);
            // stop_ is set under this mutex and rechecked by the predicate, so a notify sent
            // before this wait begins is not lost.
            stopped_.wait(lock, [this] { return stop_.load(); });
            break;
        }
    }
}

}  // namespace torvik::test
