#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "update_server/FirmwareRepository.h"
#include "wire/RequestPacket.h"

namespace torvik {

struct UpdateServerOptions {
    std::string address = "0.0.0.0";  // IPv4 address to listen on
    std::uint16_t port = 5001;         // 0: an ephemeral port, see Port()
    // The whole request must arrive (and the client half-close) within this.
    std::chrono::milliseconds readDeadline{10000};
    // A reply write that makes no progress for this long drops the client.
    std::chrono::milliseconds writeDeadline{30000};
    std::size_t maxRequestBytes = kMaxRequestBytes;
    unsigned threads = 0;  // 0: one per processor, at least 2
    // Receives one line per request (and per refused connection); may be
    // called from several threads, one call at a time. Empty: quiet.
    std::function<void(std::string_view)> log;
};

// The update server, serving one repository on its own threads from
// construction until Stop() or destruction.
class UpdateServer {
public:
    UpdateServer(std::shared_ptr<const FirmwareRepository> repository, UpdateServerOptions options = {});
    ~UpdateServer();
    UpdateServer(const UpdateServer&) = delete;
    UpdateServer& operator=(const UpdateServer&) = delete;

    // Whether the server is listening; when not, Error() says why.
    bool Listening() const;
    const std::string& Error() const;
    // The port it listens on (the ephemeral one when options.port was 0).
    std::uint16_t Port() const;
    // Requests answered so far (refused connections not counted).
    std::uint64_t RequestsAnswered() const;

    // Stops answering, closes the listening socket and joins the threads;
    // connections still open are dropped at destruction. Idempotent; not to
    // be called from the log sink.
    void Stop();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace torvik
