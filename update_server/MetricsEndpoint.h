#pragma once
// Answers every HTTP request on its port with the server's figures in the
// Prometheus text format. Internal to the server library.
#include <asio.hpp>
#include <functional>
#include <string>

namespace torvik {

class CMetricsEndpoint {
public:
    CMetricsEndpoint(asio::io_context& io, std::function<std::string()> body);
    // Empty when listening; otherwise why not.
    std::string Listen(const std::string& address, std::uint16_t port);
    std::uint16_t Port() const { return port_; }
    void Close();

private:
    void Accept();

    asio::ip::tcp::acceptor acceptor_;
    std::function<std::string()> body_;
    std::uint16_t port_ = 0;
};

}  // namespace torvik
