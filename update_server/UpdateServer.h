#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "update_server/FirmwareRepository.h"
#include "update_server/ServerMetrics.h"
#include "wire/update/RequestFields.h"
#include "wire/update/RequestPacket.h"

namespace torvik {

struct UpdateServerOptions {
    std::string address = "0.0.0.0";         // IPv4 address to listen on
    std::uint16_t port = kUpdateServerPort;  // 0: an ephemeral port, see Port()
    // The whole request must arrive (and the client half-close) within this.
    std::chrono::milliseconds readDeadline{10000};
    // A reply write that makes no progress for this long drops the client.
    std::chrono::milliseconds writeDeadline{30000};
    // The whole reply must be sent within transferGrace plus its size at
    // minTransferRate bytes per second, so a client that trickles cannot hold
    // a connection for ever. 0: no such limit.
    std::chrono::milliseconds transferGrace{30000};
    std::size_t minTransferRate = 16 * 1024;
    // Open client connections at most. At the cap a new connection takes the
    // place of the oldest one still sending its request; when none is, the
    // new one is closed at once.
    std::size_t maxConnections = 10000;
    // Reply bytes a connection may leave in the kernel before they go on the
    // wire. Only these pile up for a client that stops reading (what is sent
    // sits in the client's receive window), so they bound a stalled
    // connection's kernel memory, while the send buffer still grows to the
    // path for clients that read. 0: no cap.
    std::size_t unsentBytes = 128 * 1024;
    // A fixed send buffer per connection, in the kernel's own reckoning (it
    // counts twice the bytes asked for): what a connection holds at most
    // whatever its client acknowledges. It also caps a connection's rate to
    // this much per round trip (1 MiB: 10 MB/s at 100 ms), so it is larger
    // than the unsent cap. 0: the kernel's autotuning, up to its
    // net.ipv4.tcp_wmem maximum.
    std::size_t sendBufferBytes = 1024 * 1024;
    std::size_t maxRequestBytes = kMaxRequestBytes;
    unsigned threads = 0;  // 0: one per processor, at least 2
    // Receives one line per request (and per refused or dropped connection)
    // on a thread of its own, several lines a call, in order, each within
    // about 50 ms; a slow sink makes lines drop, never requests wait. Must
    // stay callable as long as the process runs if it can block for longer
    // than the server's destruction waits (one second). Empty: quiet.
    std::function<void(std::span<const std::string> lines)> log;
    std::size_t logQueueLines = 4096;
    // Prometheus text on http://metricsAddress:metricsPort/ when set (0: an
    // ephemeral port, see MetricsPort()).
    std::optional<std::uint16_t> metricsPort;
    std::string metricsAddress = "127.0.0.1";
    // Further checks a repository must pass to be served on Reload (the
    // signatures, with --public-key): every problem as one text.
    std::function<std::vector<std::string>(const FirmwareRepository&)> vetRepository;
    // A warning about a repository Reload swapped in (its snapshot near its
    // end), logged when not empty.
    std::function<std::string(const FirmwareRepository&)> warnRepository;
};

// The update server, serving one repository on its own threads from
// construction until Stop() or destruction.
class CUpdateServer {
public:
    CUpdateServer(std::shared_ptr<const FirmwareRepository> repository, UpdateServerOptions options = {});
    ~CUpdateServer();
    CUpdateServer(const CUpdateServer&) = delete;
    CUpdateServer& operator=(const CUpdateServer&) = delete;

    // Whether the server is listening; when not, Error() says why.
    bool Listening() const;
    const std::string& Error() const;
    // The port it listens on (the ephemeral one when options.port was 0).
    std::uint16_t Port() const;
    std::uint16_t MetricsPort() const;
    // Requests answered so far (refused connections not counted).
    std::uint64_t RequestsAnswered() const;
    ServerMetrics Metrics() const;

    // Serves `repository` from now on; replies already started finish from
    // the repository they started with.
    void SetRepository(std::shared_ptr<const FirmwareRepository> repository);
    std::shared_ptr<const FirmwareRepository> Repository() const;
    // Loads and checks `dir` (options.vetRepository too) and serves it when
    // it passes; otherwise keeps
    // the repository it has. Either way it logs one line saying what happened.
    bool Reload(const std::filesystem::path& dir);

    // Waits (at most `limit`) until every log line so far reached the sink.
    bool FlushLog(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
    // Hands a line of the program's own to the log.
    void Log(std::string line);

    // Stops answering, closes the listening socket and joins the threads;
    // connections still open are cut off. Idempotent; not to be called from
    // the log sink.
    void Stop();

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace torvik
