#include "link_model/RelayedConnection.h"

#include <algorithm>
#include <utility>

#include "platform/SocketLimits.h"

namespace torvik {

using asio::ip::tcp;

namespace {

// Bytes read ahead of the pace, and bytes passed on but not yet taken by the
// other side's socket, at most per direction: a link holds only so much, and
// a peer that does not read slows its sender down.
constexpr std::size_t kQueueBytes = 64 * 1024;
// Before a cut resets the client, the client's kernel is given this long to
// take every byte passed on: a reset throws away what it has not yet taken.
constexpr auto kDeliveryLimit = std::chrono::seconds(5);
constexpr auto kDeliveryPoll = std::chrono::milliseconds(1);

std::optional<std::uint64_t> CutFor(const LinkSettings& settings, std::size_t number) {
    std::optional<std::uint64_t> at;
    for (const LinkCut& cut : settings.cuts) {
        if (cut.connection == number) at = std::min(at.value_or(cut.afterReplyBytes), cut.afterReplyBytes);
    }
    return at;
}

}  // namespace

CRelayedConnection::CRelayedConnection(IRelayHost& host, const LinkSettings& settings, std::size_t number,
                                       tcp::socket client, tcp::endpoint server)
    : host_(host),
      settings_(settings),
      number_(number),
      cutAt_(CutFor(settings, number)),
      client_(std::move(client)),
      server_(client_.get_executor()),
      serverEndpoint_(std::move(server)),
      deliveryPoll_(client_.get_executor()),
      request_(client_, server_, settings.bitsPerSecond),
      reply_(server_, client_, settings.bitsPerSecond) {}

void CRelayedConnection::Start() {
    asio::error_code ignored;
    // Slices go out as they fall due, not gathered by Nagle's algorithm.
    client_.set_option(tcp::no_delay(true), ignored);
    // The set-up delay holds the request back rather than the connect, so
    // that the link's times stay the scheduler's alone.
    request_.pacer.NotBefore(host_.Now() + settings_.connectDelay);
    Connect();
    Read(request_);
}

void CRelayedConnection::Resume() { Pump(reply_); }

void CRelayedConnection::Close() {
    if (finished_) return;
    finished_ = true;
    // Cut off: the client sees a failure, never a reply that seems whole.
    Abort(client_);
    Abort(server_);
    deliveryPoll_.cancel();
}

void CRelayedConnection::Connect() {
    server_.async_connect(serverEndpoint_, [self = shared_from_this()](asio::error_code error) {
        if (self->finished_) return;
        if (error) return self->Fail();
        asio::error_code ignored;
        self->server_.set_option(tcp::no_delay(true), ignored);
        self->connected_ = true;
        self->Read(self->reply_);
        self->Write(self->request_);
        if (self->request_.ending) self->EndWhenWritten(self->request_);
    });
}

void CRelayedConnection::Read(Direction& d) {
    if (finished_ || d.reading || d.sourceEnded || d.Queued() >= kQueueBytes) return;
    if (IsReply(d) && !connected_) return;
    d.reading = true;
    d.from.async_read_some(asio::buffer(d.chunk),
                           [self = shared_from_this(), &d](asio::error_code error, std::size_t count) {
                               d.reading = false;
                               if (!self->finished_) self->OnRead(d, error, count);
                           });
}

void CRelayedConnection::OnRead(Direction& d, asio::error_code error, std::size_t count) {
    const bool reply = IsReply(d);
    const auto now = host_.Now();
    std::vector<std::uint8_t> requestBytes;
    if (error == asio::error::eof) {
        d.sourceEnded = true;
    } else if (error) {
        return Fail();
    } else {
        const auto end = d.chunk.begin() + static_cast<std::ptrdiff_t>(count);
        if (reply && d.received == 0) d.pacer.NotBefore(now + settings_.replyDelay);
        // Copied first: the next read may fill the chunk at once.
        if (!reply) requestBytes.assign(d.chunk.begin(), end);
        d.queued.insert(d.queued.end(), d.chunk.begin(), end);
        d.received += count;
    }
    Read(d);
    Pump(d);
    // Shown after the pump has asked for its next slice, so that whoever sees
    // the bytes here and moves virtual time on finds that slice due.
    host_.Record(number_, [&](LinkConnection& c) {
        if (reply) {
            c.replyBytesReceived = d.received;
        } else {
            c.request.insert(c.request.end(), requestBytes.begin(), requestBytes.end());
            if (d.sourceEnded) c.requestAt = now;
        }
    });
}

void CRelayedConnection::Pump(Direction& d) {
    const bool reply = IsReply(d);
    while (!finished_ && !cutting_ && !d.sliceDue && !d.ending) {
        if (reply && cutAt_ && d.passed >= *cutAt_ && (d.Queued() > 0 || d.sourceEnded)) return CutWhenDelivered();
        const auto hold = reply ? host_.ReplyHold(number_) : std::nullopt;
        if (hold && d.passed >= *hold) return d.pacer.Idle();
        if (d.Queued() == 0) {
            if (d.sourceEnded) return EndWhenWritten(d);
            d.pacer.Idle();
            return Read(d);
        }
        // Write's completion pumps again.
        if (d.Unwritten() >= kQueueBytes) return d.pacer.Idle();

        std::size_t bytes = std::min(d.Queued(), d.pacer.SliceBytes());
        if (hold) bytes = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, *hold - d.passed));
        if (reply && cutAt_) bytes = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, *cutAt_ - d.passed));
        const auto now = host_.Now();
        const auto at = d.pacer.Send(bytes, now);
        if (at > now) {
            d.sliceDue = true;
            host_.CallAt(at, [self = shared_from_this(), &d, bytes] {
                d.sliceDue = false;
                self->Pass(d, bytes);
                self->Pump(d);
            });
            return;
        }
        Pass(d, bytes);
    }
}

void CRelayedConnection::Pass(Direction& d, std::size_t bytes) {
    if (finished_) return;
    const auto from = d.queued.begin() + static_cast<std::ptrdiff_t>(d.head);
    d.outgoing.insert(d.outgoing.end(), from, from + static_cast<std::ptrdiff_t>(bytes));
    d.head += bytes;
    if (d.head == d.queued.size()) {
        d.queued.clear();
        d.head = 0;
    } else if (d.head > d.queued.size() / 2) {
        d.queued.erase(d.queued.begin(), d.queued.begin() + static_cast<std::ptrdiff_t>(d.head));
        d.head = 0;
    }
    d.passed += bytes;
    Write(d);
    Read(d);
    if (IsReply(d)) {
        const auto now = host_.Now();
        host_.Record(number_, [&](LinkConnection& c) {
            if (!c.firstReplyAt) c.firstReplyAt = now;
            c.replyBytesPassed = d.passed;
        });
    }
}

void CRelayedConnection::Write(Direction& d) {
    if (finished_ || d.writing || d.outgoing.empty() || !connected_) return;
    d.inFlight.swap(d.outgoing);
    d.writing = true;
    asio::async_write(d.to, asio::buffer(d.inFlight),
                      [self = shared_from_this(), &d](asio::error_code error, std::size_t) {
                          d.writing = false;
                          d.inFlight.clear();
                          if (self->finished_) return;
                          if (error) return self->Fail();
                          self->Write(d);
                          if (d.ending) return self->EndWhenWritten(d);
                          if (self->cutting_) return self->CutWhenDelivered();
                          self->Pump(d);
                      });
}

void CRelayedConnection::EndWhenWritten(Direction& d) {
    d.ending = true;
    if (finished_ || d.shut || d.Unwritten() > 0 || !connected_) return;
    d.shut = true;
    asio::error_code ignored;
    // The client's half-close reaches the server, the server's end the client.
    d.to.shutdown(tcp::socket::shutdown_send, ignored);
    if (IsReply(d)) Finish(RelayState::Closed);
}

void CRelayedConnection::CutWhenDelivered() {
    if (finished_) return;
    if (!cutting_) {
        cutting_ = true;
        cutSince_ = std::chrono::steady_clock::now();
    }
    if (reply_.Unwritten() > 0) return;  // Write's completion comes back here
    const auto unacknowledged = UnacknowledgedBytes(static_cast<int>(client_.native_handle()));
    if (unacknowledged.value_or(0) > 0 && std::chrono::steady_clock::now() - cutSince_ < kDeliveryLimit) {
        deliveryPoll_.expires_after(kDeliveryPoll);
        deliveryPoll_.async_wait([self = shared_from_this()](asio::error_code error) {
            if (!error) self->CutWhenDelivered();
        });
        return;
    }
    Abort(client_);
    Abort(server_);
    Finish(RelayState::Cut);
}

void CRelayedConnection::Fail() {
    if (finished_) return;
    Abort(client_);
    Abort(server_);
    Finish(RelayState::Failed);
}

void CRelayedConnection::Finish(RelayState state) {
    if (finished_) return;
    finished_ = true;
    asio::error_code ignored;
    deliveryPoll_.cancel();
    client_.close(ignored);
    server_.close(ignored);
    const auto now = host_.Now();
    host_.Record(number_, [&](LinkConnection& c) {
        c.state = state;
        c.endedAt = now;
    });
    host_.Ended(number_);
}

void CRelayedConnection::Abort(tcp::socket& socket) {
    asio::error_code ignored;
    // Zero linger: the close resets the connection instead of ending it.
    if (socket.is_open()) socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
}

}  // namespace torvik
