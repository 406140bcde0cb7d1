#include "update_server/UpdateServer.h"

#include <algorithm>
#include <array>
#include <asio.hpp>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "update_server/ReplyBuilder.h"
#include "wire/ByteOrder.h"

namespace torvik {

using asio::ip::tcp;

namespace {

// What every connection shares: the repository, the options, the counter and
// the log.
struct ServerCore {
    std::shared_ptr<const FirmwareRepository> repository_;
    UpdateServerOptions options_;
    std::atomic<std::uint64_t> answered_{0};
    std::mutex logMutex_;

    void Log(const std::string& line) {
        if (!options_.log) return;
        std::lock_guard lock(logMutex_);
        options_.log(line);
    }
};

}  // namespace

class UpdateServer::Impl {
public:
    Impl(std::shared_ptr<const FirmwareRepository> repository, UpdateServerOptions options) {
        core_.repository_ = std::move(repository);
        core_.options_ = std::move(options);
    }

    void Start();
    void Stop();

    ServerCore core_;
    asio::io_context io_;
    tcp::acceptor acceptor_{io_};
    asio::steady_timer acceptRetry_{io_};
    std::vector<std::thread> threads_;
    std::mutex stopMutex_;
    bool listening_ = false;
    bool stopped_ = false;
    std::string error_;
    std::uint16_t port_ = 0;

private:
    void Accept();
};

namespace {

// Reply bytes handed to the socket per write; each completed write renews the
// write deadline, so a slow but moving client keeps its connection.
constexpr std::size_t kWriteSlice = 256 * 1024;

// One request: read it whole, answer it, close. Runs on its own strand.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(ServerCore& server, tcp::socket socket)
        : server_(server), socket_(std::move(socket)), timer_(socket_.get_executor()) {}

    void Start() {
        asio::error_code ec;
        const auto peer = socket_.remote_endpoint(ec);
        peer_ = ec ? std::string("?") : peer.address().to_string() + ":" + std::to_string(peer.port());
        Deadline(server_.options_.readDeadline);
        asio::async_read(socket_, asio::buffer(header_),
                         [self = shared_from_this()](asio::error_code e, std::size_t) { self->OnHeader(e); });
    }

private:
    void Deadline(std::chrono::milliseconds limit) {
        timer_.expires_after(limit);
        timer_.async_wait([self = shared_from_this()](asio::error_code e) {
            if (e) return;  // renewed or finished
            self->timedOut_ = true;
            asio::error_code ignored;
            self->socket_.close(ignored);
        });
    }

    void OnHeader(asio::error_code ec) {
        if (ec) return Finish(Failure("no request", ec));
        const auto length = AnnouncedRequestLength(header_, server_.options_.maxRequestBytes);
        if (!length) {
            const std::uint32_t word = ReadLittleEndian32(header_);
            return Finish("refused: request length word " + std::to_string(word));
        }
        packet_.resize(*length);
        std::copy(header_.begin(), header_.end(), packet_.begin());
        asio::async_read(socket_, asio::buffer(packet_.data() + 4, packet_.size() - 4),
                         [self = shared_from_this()](asio::error_code e, std::size_t) { self->OnBody(e); });
    }

    void OnBody(asio::error_code ec) {
        if (ec) return Finish(Failure("request cut short", ec));
        // The client half-closes after the packet: wait for that end.
        socket_.async_read_some(asio::buffer(&probe_, 1), [self = shared_from_this()](asio::error_code e, std::size_t n) {
            self->OnEnd(e, n);
        });
    }

    void OnEnd(asio::error_code ec, std::size_t n) {
        if (!ec && n > 0) return Finish("refused: request longer than its length word");
        if (ec != asio::error::eof) return Finish(Failure("no end of request", ec));
        Answer();
    }

    void Answer() {
        std::string error;
        const auto request = ParseRequestPacket(packet_, &error);
        if (!request) return Finish("refused: " + error);
        const auto answer = AnswerRequest(*server_.repository_, *request);
        reply_ = EncodeReply(answer.records);
        server_.answered_.fetch_add(1);
        summary_ = answer.summary + ", resume " + std::to_string(request->resumeOffset);
        next_ = std::min<std::size_t>(request->resumeOffset, reply_.size());
        first_ = next_;
        MaskReply(std::span(reply_).subspan(next_), request->key);
        packet_ = {};
        WriteMore();
    }

    void WriteMore() {
        if (next_ == reply_.size()) {
            return Finish(summary_ + ", sent " + std::to_string(reply_.size() - first_) + " of " +
                          std::to_string(reply_.size()) + " bytes");
        }
        Deadline(server_.options_.writeDeadline);
        const std::size_t n = std::min(kWriteSlice, reply_.size() - next_);
        socket_.async_write_some(asio::buffer(reply_.data() + next_, n),
                                 [self = shared_from_this()](asio::error_code e, std::size_t written) {
                                     if (e)
                                         return self->Finish(self->summary_ + ", " +
                                                             self->Failure("dropped after " +
                                                                               std::to_string(self->next_ - self->first_) +
                                                                               " bytes",
                                                                           e));
                                     self->next_ += written;
                                     self->WriteMore();
                                 });
    }

    std::string Failure(const std::string& what, asio::error_code ec) const {
        if (timedOut_) return what + " (deadline)";
        if (ec == asio::error::eof) return what + " (client closed)";
        return what + " (" + ec.message() + ")";
    }

    // Logs before closing, so the line is written by the time the client
    // sees the end of the connection.
    void Finish(const std::string& outcome) {
        server_.Log(peer_ + " " + outcome);
        timer_.cancel();
        asio::error_code ignored;
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        socket_.close(ignored);
    }

    ServerCore& server_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    std::string peer_;
    std::array<std::uint8_t, 4> header_{};
    std::vector<std::uint8_t> packet_;
    std::uint8_t probe_ = 0;
    Bytes reply_;
    std::size_t first_ = 0;
    std::size_t next_ = 0;
    std::string summary_;
    bool timedOut_ = false;
};

}  // namespace

void UpdateServer::Impl::Start() {
    asio::error_code ec;
    const auto& options = core_.options_;
    const auto address = asio::ip::make_address_v4(options.address, ec);
    if (ec) {
        error_ = "bad address " + options.address;
        return;
    }
    const tcp::endpoint endpoint(address, options.port);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error_ = "cannot listen on " + options.address + ":" + std::to_string(options.port) + ": " + ec.message();
        return;
    }
    port_ = acceptor_.local_endpoint(ec).port();
    listening_ = true;
    Accept();
    unsigned threads = options.threads;
    if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { io_.run(); });
}

void UpdateServer::Impl::Accept() {
    acceptor_.async_accept(asio::make_strand(io_), [this](asio::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
        if (ec) {
            // Out of descriptors and the like: breathe, then go on accepting.
            core_.Log("accept failed: " + ec.message());
            acceptRetry_.expires_after(std::chrono::milliseconds(100));
            acceptRetry_.async_wait([this](asio::error_code e) {
                if (!e) Accept();
            });
            return;
        }
        std::make_shared<Connection>(core_, std::move(socket))->Start();
        Accept();
    });
}

void UpdateServer::Impl::Stop() {
    std::lock_guard lock(stopMutex_);
    if (stopped_) return;
    stopped_ = true;
    io_.stop();
    for (auto& t : threads_) t.join();
    threads_.clear();
    // No thread runs handlers any more: closing here races with nothing.
    asio::error_code ignored;
    acceptor_.close(ignored);
    listening_ = false;
}

UpdateServer::UpdateServer(std::shared_ptr<const FirmwareRepository> repository, UpdateServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(repository), std::move(options))) {
    if (!impl_->core_.repository_) {
        impl_->error_ = "no repository";
        return;
    }
    impl_->Start();
}

UpdateServer::~UpdateServer() { Stop(); }

bool UpdateServer::Listening() const { return impl_->listening_; }
const std::string& UpdateServer::Error() const { return impl_->error_; }
std::uint16_t UpdateServer::Port() const { return impl_->port_; }
std::uint64_t UpdateServer::RequestsAnswered() const { return impl_->core_.answered_.load(); }
void UpdateServer::Stop() { impl_->Stop(); }

}  // namespace torvik
