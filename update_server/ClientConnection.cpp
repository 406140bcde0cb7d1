#include "update_server/ClientConnection.h"

#include <algorithm>
#include <new>

#include "wire/ByteOrder.h"

namespace torvik {

using asio::ip::tcp;

namespace {

// Bytes masked and offered to the socket per write at most (no more than a
// fixed send buffer, which is all the kernel takes in one write).
// One buffer per I/O thread, not per connection: bytes the socket does not
// take by the end of a turn are read from the repository again next time, so
// a client that stops reading holds no buffer at all.
constexpr std::size_t kSendBufferBytes = 256 * 1024;
// Bytes written in a row before other connections get their turn: a 1 MiB
// chunk reply goes out (and ends) in one turn.
constexpr std::uint64_t kBytesPerTurn = 2 * 1024 * 1024;

std::span<std::uint8_t> SendBuffer() {
    thread_local std::vector<std::uint8_t> buffer(kSendBufferBytes);
    return buffer;
}

// Zero linger: closing resets the connection instead of ending it in order.
void ResetOnClose(tcp::socket& socket) {
    asio::error_code ignored;
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
}

}  // namespace

template <class F>
void CClientConnection::Guarded(F&& body) noexcept {
    try {
        body();
    } catch (const std::bad_alloc&) {
        Abandon("dropped (out of memory)");
    } catch (const std::exception& e) {
        try {
            Abandon(std::string("dropped (internal error: ") + e.what() + ")");
        } catch (...) {
            Abandon("dropped (internal error)");
        }
    } catch (...) {
        Abandon("dropped (internal error)");
    }
}

CClientConnection::CClientConnection(ServerCore& server, tcp::socket socket)
    : server_(server), socket_(std::move(socket)), timer_(socket_.get_executor()) {
    server_.counters.openConnections.fetch_add(1, std::memory_order_relaxed);
}

CClientConnection::~CClientConnection() {
    // Cut off without Finish (the server stopping): a reset, as in Finish.
    if (!finished_) ResetOnClose(socket_);
    LeaveReaders();
    server_.counters.openConnections.fetch_sub(1, std::memory_order_relaxed);
}

void CClientConnection::Start() {
    asio::error_code ec;
    const auto peer = socket_.remote_endpoint(ec);
    peer_ = ec ? std::string("?") : peer.address().to_string() + ":" + std::to_string(peer.port());
    // Set once: the reply is written without waiting, and asio then has no
    // mode of its own to switch to for the reads.
    socket_.non_blocking(true, ec);
    if (ec) return Drop("no request", ec);
    {
        std::lock_guard lock(server_.readersMutex);
        readerEntry_ = server_.readers.insert(server_.readers.end(), {weak_from_this(), false});
    }
    Deadline(server_.options.readDeadline);
    asio::async_read(socket_, asio::buffer(header_), [self = shared_from_this()](asio::error_code e, std::size_t) {
        self->Guarded([&] { self->OnHeader(e); });
    });
}

void CClientConnection::Evict() {
    asio::post(socket_.get_executor(), [self = shared_from_this()] {
        self->Guarded([&] {
            if (self->finished_ || self->answer_) return;
            self->evicted_ = true;
            asio::error_code ignored;
            self->socket_.cancel(ignored);
        });
    });
}

void CClientConnection::LeaveReaders() noexcept {
    if (!readerEntry_) return;
    std::lock_guard lock(server_.readersMutex);
    server_.readers.erase(*readerEntry_);
    readerEntry_.reset();
}

void CClientConnection::Deadline(std::chrono::milliseconds limit) {
    timer_.expires_after(limit);
    timer_.async_wait([self = shared_from_this()](asio::error_code e) {
        if (e) return;  // renewed or finished
        self->Guarded([&] {
            self->timedOut_ = true;
            asio::error_code ignored;
            self->socket_.cancel(ignored);
        });
    });
}

void CClientConnection::OnHeader(asio::error_code ec) {
    if (ec) return Drop("no request", ec);
    const auto length = AnnouncedRequestLength(header_, server_.options.maxRequestBytes);
    if (!length) {
        server_.counters.connectionsRefused.fetch_add(1, std::memory_order_relaxed);
        const std::uint32_t word = ReadLittleEndian32(header_, request_head::kLengthAt);
        return Finish("refused: request length word " + std::to_string(word), true);
    }
    packet_.resize(*length);
    std::copy(header_.begin(), header_.end(), packet_.begin());
    asio::async_read(
        socket_, asio::buffer(packet_.data() + 4, packet_.size() - 4),
        [self = shared_from_this()](asio::error_code e, std::size_t) { self->Guarded([&] { self->OnBody(e); }); });
}

void CClientConnection::OnBody(asio::error_code ec) {
    if (ec) return Drop("request cut short", ec);
    // The client half-closes after the packet: wait for that end.
    socket_.async_read_some(asio::buffer(&probe_, 1), [self = shared_from_this()](asio::error_code e, std::size_t n) {
        self->Guarded([&] { self->OnEnd(e, n); });
    });
}

void CClientConnection::OnEnd(asio::error_code ec, std::size_t n) {
    if (!ec && n > 0) {
        server_.counters.connectionsRefused.fetch_add(1, std::memory_order_relaxed);
        return Finish("refused: request longer than its length word", true);
    }
    if (ec != asio::error::eof) return Drop("no end of request", ec);
    Answer();
}

void CClientConnection::Answer() {
    LeaveReaders();
    timer_.cancel();
    std::string error;
    const auto request = ParseRequestPacket(packet_, &error);
    if (!request) {
        server_.counters.connectionsRefused.fetch_add(1, std::memory_order_relaxed);
        return Finish("refused: " + error, true);
    }
    packet_ = {};
    repository_ = server_.Repository();
    answer_.emplace(PlanAnswer(*repository_, *request));
    server_.answered.fetch_add(1, std::memory_order_relaxed);
    server_.counters.CountRequest(answer_->kind, !answer_->ok);
    key_ = request->key;
    summary_ = answer_->summary + ", resume " + std::to_string(request->resumeOffset);
    cursor_.emplace(answer_->plan, request->resumeOffset);
    first_ = cursor_->Offset();

    const auto now = Clock::now();
    lastProgress_ = now;
    transferEnd_ = Clock::time_point::max();
    if (server_.options.minTransferRate > 0) {
        const std::uint64_t bytes = answer_->plan.ReplyBytes() - first_;
        const auto seconds = std::chrono::duration<double>(static_cast<double>(bytes) /
                                                           static_cast<double>(server_.options.minTransferRate));
        transferEnd_ = now + server_.options.transferGrace + std::chrono::duration_cast<Clock::duration>(seconds);
    }
    // The reply timer waits only once the reply has to wait: most replies go
    // out in one turn and would only set and cancel it.
    SendMore();
}

void CClientConnection::WatchReply() {
    if (replyTimerSet_) return;
    replyTimerSet_ = true;
    ArmReplyTimer();
}

void CClientConnection::ArmReplyTimer() {
    timer_.expires_at(std::min(transferEnd_, lastProgress_ + server_.options.writeDeadline));
    timer_.async_wait([self = shared_from_this()](asio::error_code e) {
        if (e) return;
        self->Guarded([&] { self->OnReplyTimer(e); });
    });
}

void CClientConnection::OnReplyTimer(asio::error_code) {
    if (finished_) return;
    const auto now = Clock::now();
    if (now >= transferEnd_ || now >= lastProgress_ + server_.options.writeDeadline) {
        timedOut_ = true;
        return Drop("dropped after " + std::to_string(cursor_->Offset() - first_) + " bytes", asio::error::timed_out);
    }
    ArmReplyTimer();  // progress since it was set: wait for the later of the two again
}

void CClientConnection::SendMore() {
    if (finished_) return;
    const std::size_t cap = server_.options.sendBufferBytes;
    const auto buffer = SendBuffer().first(cap > 0 ? std::min(cap, kSendBufferBytes) : kSendBufferBytes);
    // Masked bytes not yet taken, buffer[at, ready), stay for the next write
    // of this turn; `ahead` stands after them.
    CReplyCursor ahead = *cursor_;
    std::size_t at = 0, ready = 0;
    for (std::uint64_t turn = 0; turn < kBytesPerTurn && !cursor_->AtEnd();) {
        if (at == ready) {
            ready = ahead.ReadMasked(buffer, key_, ahead.Offset() - first_);
            at = 0;
        }
        asio::error_code ec;
        const std::size_t sent = socket_.write_some(asio::buffer(buffer.data() + at, ready - at), ec);
        if (ec == asio::error::would_block || ec == asio::error::try_again) {
            WatchReply();
            socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](asio::error_code e) {
                self->Guarded([&] {
                    if (e)
                        return self->Drop(
                            "dropped after " + std::to_string(self->cursor_->Offset() - self->first_) + " bytes", e);
                    self->SendMore();
                });
            });
            return;
        }
        if (ec) return Drop("dropped after " + std::to_string(cursor_->Offset() - first_) + " bytes", ec);
        at += sent;
        if (at == ready)
            *cursor_ = ahead;
        else
            cursor_->Skip(sent);
        turn += sent;
        server_.counters.bytesSent.fetch_add(sent, std::memory_order_relaxed);
        lastProgress_ = Clock::now();
    }
    // Finished in this turn when the reply is all out: no extra round through
    // the queue per reply.
    if (cursor_->AtEnd()) {
        const std::uint64_t total = answer_->plan.ReplyBytes();
        return Finish(summary_ + ", sent " + std::to_string(cursor_->Offset() - first_) + " of " +
                          std::to_string(total) + " bytes",
                      true);
    }
    WatchReply();
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->Guarded([&] { self->SendMore(); }); });
}

std::string CClientConnection::Failure(const std::string& what, asio::error_code ec) const {
    if (evicted_) return what + " (connection cap)";
    if (timedOut_) return what + " (deadline)";
    if (ec == asio::error::eof) return what + " (client closed)";
    return what + " (" + ec.message() + ")";
}

void CClientConnection::Abandon(std::string_view outcome) noexcept {
    if (finished_) return;
    server_.counters.connectionsDropped.fetch_add(1, std::memory_order_relaxed);
    Finish(outcome, false);
}

void CClientConnection::Drop(const std::string& what, asio::error_code ec) {
    if (finished_) return;
    server_.counters.connectionsDropped.fetch_add(1, std::memory_order_relaxed);
    Finish((summary_.empty() ? "" : summary_ + ", ") + Failure(what, ec), false);
}

// Logs before closing, so the line is queued by the time the client sees the
// end of the connection.
void CClientConnection::Finish(std::string_view outcome, bool orderly) noexcept {
    if (finished_) return;
    finished_ = true;
    LeaveReaders();
    try {
        std::string line = peer_;
        line += ' ';
        line += outcome;
        server_.log.Write(std::move(line));
    } catch (...) {
        // Out of memory for the line: the connection still ends.
    }
    asio::error_code ignored;
    timer_.cancel();
    // Zero linger only now, so a reply sent whole costs no option calls.
    if (orderly)
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
    else
        ResetOnClose(socket_);
    socket_.close(ignored);
    answer_.reset();
    cursor_.reset();
    repository_.reset();
}

}  // namespace torvik
