/*
 * Runs the update server on a pool of threads. CUpdateServer forwards to an Impl that owns the
 * shared ServerCore, one asio io_context, the listening acceptor and the metrics endpoint. Start
 * configures and opens the listener and starts an accept loop that hands each socket to Admit,
 * which enforces the connection cap before starting a CClientConnection. Stop halts the io_context
 * and joins the threads before closing the sockets. Reload loads and vets a new repository and
 * swaps it in through the core.
 */
#include "update_server/UpdateServer.h"

#include <algorithm>
#include <asio.hpp>
#include <climits>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/SocketLimits.h"
#include "update_server/ClientConnection.h"
#include "update_server/MetricsEndpoint.h"
#include "update_server/ServerCore.h"
#include "update_server/SnapshotSigning.h"

namespace torvik {

using asio::ip::tcp;

class CUpdateServer::Impl {
public:
    // metrics_ is declared after core_ and io_, so both exist before it is built with io_ and a
    // callback into Snapshot.
    Impl(std::shared_ptr<const FirmwareRepository> repository, UpdateServerOptions options)
        : core_(std::move(repository), std::move(options)),
          metrics_(io_, [this] { return PrometheusText(Snapshot()); }) {}

    void Start();
    void Stop();
    // snapshotExpiryDays keeps its default when there is no repository or the repository has no
    // snapshot end.
    ServerMetrics Snapshot() const {
        ServerMetrics m = core_.counters.Snapshot();
        m.logLinesDropped = core_.log.Dropped();
        if (const auto repository = core_.Repository(); repository && repository->snapshotNotAfter)
            m.snapshotExpiryDays = DaysLeft(*repository->snapshotNotAfter, UtcNow());
        return m;
    }

    ServerCore core_;
    asio::io_context io_;
    tcp::acceptor acceptor_{io_};
    asio::steady_timer acceptRetry_{io_};
    CMetricsEndpoint metrics_;
    std::vector<std::thread> threads_;
    // Lets the destructor and explicit Stop calls, even concurrent ones, shut down only once.
    std::mutex stopMutex_;
    // Set only once the listener and the metrics endpoint are both up.
    bool listening_ = false;
    bool stopped_ = false;
    std::string error_;
    std::uint16_t port_ = 0;

private:
    void Accept();
    void Admit(tcp::socket socket);
};

void CUpdateServer::Impl::Start() {
    asio::error_code ec;
    const auto& options = core_.options;
    // Takes only an IPv4 literal; a host name fails here.
    const auto address = asio::ip::make_address_v4(options.address, ec);
    if (ec) {
        error_ = "bad address " + options.address;
        return;
    }
    const tcp::endpoint endpoint(address, options.port);
    acceptor_.open(endpoint.protocol(), ec);
    // Set before bind so that a restarted server can bind the port while old connections still
    // linger.
    if (!ec) acceptor_.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec && options.sendBufferBytes > 0) {
        // Set on the listening socket, every accepted connection inherits it:
        // no call per connection. Linux doubles what it is asked for (half
        // the room is its bookkeeping).
        const auto asked = std::min<std::size_t>(options.sendBufferBytes / 2, INT_MAX);
        acceptor_.set_option(asio::socket_base::send_buffer_size(static_cast<int>(asked)), ec);
    }
    // Inherited by every accepted connection, like the send buffer.
    if (!ec && options.unsentBytes > 0 && !LimitUnsentBytes(acceptor_.native_handle(), options.unsentBytes)) {
        error_ = "cannot cap the unsent bytes of a connection";
        return;
    }
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error_ = "cannot listen on " + options.address + ":" + std::to_string(options.port) + ": " + ec.message();
        return;
    }
    // With options.port 0 this is the ephemeral port the kernel chose.
    port_ = acceptor_.local_endpoint(ec).port();
    if (options.metricsPort) {
        error_ = metrics_.Listen(options.metricsAddress, *options.metricsPort);
        if (!error_.empty()) return;
    }
    listening_ = true;
    // Queued before the threads start, so io_.run finds pending work and does not return at once.
    Accept();
    unsigned threads = options.threads;
    // hardware_concurrency may report 0; the floor keeps at least two threads.
    if (threads == 0) threads = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < threads; ++i)
        threads_.emplace_back([this] {
            // Connections contain their own faults; this is the last line.
            for (;;) {
                // A handler that throws ends run; the loop logs the error and resumes. A normal
                // return means the context was stopped.
                try {
                    io_.run();
                    return;
                } catch (...) {
                    core_.log.Write("internal error outside a connection");
                }
            }
        });
}

void CUpdateServer::Impl::Accept() {
    // Each connection gets its own strand, so its handlers never run concurrently with each other.
    acceptor_.async_accept(asio::make_strand(io_), [this](asio::error_code ec, tcp::socket socket) {
        // An aborted wait or a closed acceptor means Stop, so the loop ends without re-arming.
        if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
        if (ec) {
            // Out of descriptors and the like: breathe, then go on accepting.
            core_.log.Write("accept failed: " + ec.message());
            acceptRetry_.expires_after(std::chrono::milliseconds(100));
            acceptRetry_.async_wait([this](asio::error_code e) {
                if (!e) Accept();
            });
            return;
        }
        // A throw from Admit is swallowed, so one failed connection does not end the accept loop.
        try {
            Admit(std::move(socket));
        } catch (...) {
            // No memory for this connection; its socket closes with it.
        }
        Accept();
    });
}

// At the cap the oldest connection still sending its request makes room; a
// flood of idle connections thus cannot lock out a client that sends its
// request at once. With none to evict, the newcomer is turned away.
void CUpdateServer::Impl::Admit(tcp::socket socket) {
    if (core_.counters.openConnections.load(std::memory_order_relaxed) >= core_.options.maxConnections) {
        std::shared_ptr<CClientConnection> victim;
        {
            std::lock_guard lock(core_.readersMutex);
            // Every entry visited is marked evicting, including those whose connection is already
            // gone. Later admissions therefore skip dead entries and never pick the same victim
            // twice.
            for (auto& reader : core_.readers) {
                if (reader.evicting) continue;
                reader.evicting = true;
                victim = reader.connection.lock();
                if (victim) break;
            }
        }
        if (victim) {
            // Called outside the readers lock; the newcomer is admitted without waiting for the
            // victim to close.
            victim->Evict();
        } else {
            // Logged first, so the line is queued by the time the client sees the close.
            core_.counters.connectionsRefused.fetch_add(1, std::memory_order_relaxed);
            core_.log.Write("refused: connection cap of " + std::to_string(core_.options.maxConnections) + " reached");
            asio::error_code ignored;
            // A zero linger makes close reset the connection instead of closing it in order.
            socket.set_option(asio::socket_base::linger(true, 0), ignored);
            socket.close(ignored);
            return;
        }
    }
    std::make_shared<CClientConnection>(core_, std::move(socket))->Start();
}

void CUpdateServer::Impl::Stop() {
    std::lock_guard lock(stopMutex_);
    if (stopped_) return;
    stopped_ = true;
    // run returns on every thread, and pending handlers are left unrun.
    io_.stop();
    for (auto& t : threads_) t.join();
    threads_.clear();
    // No thread runs handlers any more: closing here races with nothing.
    asio::error_code ignored;
    acceptor_.close(ignored);
    metrics_.Close();
    listening_ = false;
}

CUpdateServer::CUpdateServer(std::shared_ptr<const FirmwareRepository> repository, UpdateServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(repository), std::move(options))) {
    // Without a repository Start is never called: Listening stays false and Error names the cause.
    if (!impl_->core_.Repository()) {
        impl_->error_ = "no repository";
        return;
    }
    impl_->Start();
}

// Joins the threads before the Impl members their handlers use are destroyed.
CUpdateServer::~CUpdateServer() { Stop(); }

bool CUpdateServer::Listening() const { return impl_->listening_; }
const std::string& CUpdateServer::Error() const { return impl_->error_; }
std::uint16_t CUpdateServer::Port() const { return impl_->port_; }
std::uint16_t CUpdateServer::MetricsPort() const { return impl_->metrics_.Port(); }
std::uint64_t CUpdateServer::RequestsAnswered() const { return impl_->core_.answered.load(); }
ServerMetrics CUpdateServer::Metrics() const { return impl_->Snapshot(); }
void CUpdateServer::Stop() { impl_->Stop(); }

void CUpdateServer::SetRepository(std::shared_ptr<const FirmwareRepository> repository) {
    // A null repository is ignored and the current one stays.
    if (repository) impl_->core_.SetRepository(std::move(repository));
}

std::shared_ptr<const FirmwareRepository> CUpdateServer::Repository() const { return impl_->core_.Repository(); }

bool CUpdateServer::Reload(const std::filesystem::path& dir) {
    std::string error;
    auto loaded = FirmwareRepository::Load(dir, &error);
    // Problems from vetRepository are joined with "; ", and any problem discards the loaded
    // repository.
    if (loaded && impl_->core_.options.vetRepository) {
        for (const std::string& problem : impl_->core_.options.vetRepository(*loaded)) {
            error += (error.empty() ? "" : "; ") + problem;
        }
        if (!error.empty()) loaded.reset();
    }
    if (!loaded) {
        impl_->core_.counters.reloadsRefused.fetch_add(1);
        Log("reload refused, still serving the previous repository: " + error);
        return false;
    }
    // Counted before the move empties `loaded`.
    const std::size_t versions = loaded->firmware.size();
    SetRepository(std::make_shared<const FirmwareRepository>(std::move(*loaded)));
    impl_->core_.counters.reloads.fetch_add(1);
    Log("reloaded " + dir.string() + ": " + std::to_string(versions) + " versions");
    if (impl_->core_.options.warnRepository) {
        if (std::string warning = impl_->core_.options.warnRepository(*Repository()); !warning.empty())
            Log(std::move(warning));
    }
    return true;
}

bool CUpdateServer::FlushLog(std::chrono::milliseconds limit) { return impl_->core_.log.Flush(limit); }
void CUpdateServer::Log(std::string line) { impl_->core_.log.Write(std::move(line)); }

}  // namespace torvik
