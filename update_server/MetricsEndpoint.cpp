/*
 * Serves a plain-text metrics body over HTTP/1.0, building a fresh body for each connection. The
 * endpoint accepts in a loop, and each accepted socket gets a self-owning exchange kept alive by
 * the shared pointers captured in its pending handlers. The exchange reads up to the end of the
 * request head, writes one fixed 200 response, and closes. A five-second timer closes any
 * connection that has not finished by then.
 */
#include "update_server/MetricsEndpoint.h"

#include <chrono>
#include <memory>

namespace torvik {

using asio::ip::tcp;

namespace {

// A request head larger than this makes the read fail, so the connection is closed without a
// reply.
constexpr std::size_t kMaxHttpRequestBytes = 4096;
constexpr std::chrono::seconds kMetricsDeadline{5};

// Reads the request head (whatever it asks for), answers, closes.
class CMetricsExchange : public std::enable_shared_from_this<CMetricsExchange> {
public:
    CMetricsExchange(tcp::socket socket, std::string body)
        : socket_(std::move(socket)), timer_(socket_.get_executor()), body_(std::move(body)) {}

    void Start() {
        timer_.expires_after(kMetricsDeadline);
        // When the deadline expires, closing the socket makes the pending read or write finish
        // with an error, which leads to Close. When Close cancels the timer first, `e` is set and
        // nothing happens here.
        timer_.async_wait([self = shared_from_this()](asio::error_code e) {
            if (e) return;
            asio::error_code ignored;
            self->socket_.close(ignored);
        });
        asio::async_read_until(socket_, asio::dynamic_buffer(request_, kMaxHttpRequestBytes), "\r\n\r\n",
                               [self = shared_from_this()](asio::error_code e, std::size_t) { self->Reply(e); });
    }

private:
    void Reply(asio::error_code ec) {
        if (ec) return Close();
        // The request's content is never inspected: every complete head gets the same body.
        // `response_` is a member so the buffer outlives the asynchronous write.
        response_ = "HTTP/1.0 200 OK\r\nContent-Type: text/plain; version=0.0.4\r\nContent-Length: " +
                    std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
        asio::async_write(socket_, asio::buffer(response_),
                          [self = shared_from_this()](asio::error_code, std::size_t) { self->Close(); });
    }

    void Close() {
        asio::error_code ignored;
        timer_.cancel();
        socket_.shutdown(tcp::socket::shutdown_send, ignored);
        socket_.close(ignored);
    }

    tcp::socket socket_;
    asio::steady_timer timer_;
    std::string body_;
    std::string request_;
    std::string response_;
};

}  // namespace

CMetricsEndpoint::CMetricsEndpoint(asio::io_context& io, std::function<std::string()> body)
    : acceptor_(asio::make_strand(io)), body_(std::move(body)) {}

std::string CMetricsEndpoint::Listen(const std::string& address, std::uint16_t port) {
    asio::error_code ec;
    // Only IPv4 addresses are accepted.
    const auto ip = asio::ip::make_address_v4(address, ec);
    if (ec) return "bad metrics address " + address;
    const tcp::endpoint endpoint(ip, port);
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return "cannot listen for metrics on " + address + ":" + std::to_string(port) + ": " + ec.message();
    // When port 0 was requested, this records the port the system actually chose, for Port().
    port_ = acceptor_.local_endpoint(ec).port();
    Accept();
    return {};
}

void CMetricsEndpoint::Accept() {
    acceptor_.async_accept([this](asio::error_code ec, tcp::socket socket) {
        // After Close, the loop stops; any other accept error just re-arms the accept.
        if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
        if (!ec) {
            try {
                // The body is built here, on each connection, so each scrape sees current figures.
                std::make_shared<CMetricsExchange>(std::move(socket), body_())->Start();
            } catch (...) {
                // Out of memory for one scrape: the next one may do.
            }
        }
        Accept();
    });
}

void CMetricsEndpoint::Close() {
    asio::error_code ignored;
    acceptor_.close(ignored);
}

}  // namespace torvik
