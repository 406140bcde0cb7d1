/*
 * Runs the shaped relay on a private asio io_context and thread. Start binds a loopback acceptor,
 * queues the first accept and runs io_ on a new thread. Each accepted socket becomes a
 * CRelayedConnection kept in live_ and shown as a record. Connections ask for later work through
 * CallAt: the callback waits in calls_, and the scheduler is handed only an id and a weak pointer,
 * so Fire and RunCall find the callback again on the relay's thread. Records and holds are shared
 * with the public side under recordsMutex_, with changed_ notified on each change. Stop posts the
 * teardown to the relay's thread and then joins it.
 */
#include "link_model/ShapedRelay.h"

#include <asio.hpp>
#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "link_model/RelayedConnection.h"
#include "link_model/SteadyLinkScheduler.h"

namespace torvik {

using asio::ip::tcp;

class CShapedRelay::Impl final : public IRelayHost, public std::enable_shared_from_this<Impl> {
public:
    Impl(LinkSettings settings, ILinkScheduler* scheduler)
        : settings_(std::move(settings)), steady_(io_), scheduler_(scheduler != nullptr ? *scheduler : steady_) {}
    // Stop does nothing the second time, so this is harmless after CShapedRelay::Stop has already
    // run.
    ~Impl() { Stop(); }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void Start(const std::string& serverAddress, std::uint16_t serverPort);
    void Stop();
    void Resume(std::size_t number);

    Duration Now() override { return scheduler_.Now(); }
    void CallAt(Duration at, std::function<void()> due) override;
    std::optional<std::uint64_t> ReplyHold(std::size_t number) override;
    void Record(std::size_t number, const std::function<void(LinkConnection&)>& change) override;
    void Ended(std::size_t number) override { live_.erase(number); }

    // What the public side reads, under recordsMutex_.
    mutable std::mutex recordsMutex_;
    mutable std::condition_variable changed_;
    std::vector<LinkConnection> records_;
    std::map<std::size_t, std::uint64_t> holds_;

    bool listening_ = false;
    std::string error_;
    std::uint16_t port_ = 0;

private:
    void Accept();
    void Fire(std::uint64_t id);
    void RunCall(std::uint64_t id);

    asio::io_context io_;  // first: whatever holds its sockets goes before it
    const LinkSettings settings_;
    CSteadyLinkScheduler steady_;
    ILinkScheduler& scheduler_;
    tcp::acceptor acceptor_{io_};
    tcp::endpoint server_;
    // The relay's thread only: calls waiting for the scheduler, and the
    // open connections by number (held here: a held reply waits on nothing
    // else).
    std::map<std::uint64_t, std::function<void()>> calls_;
    std::uint64_t nextCall_ = 0;
    std::map<std::size_t, std::shared_ptr<CRelayedConnection>> live_;
    std::size_t accepted_ = 0;
    // Atomic because Fire's wait loop reads it on a scheduler thread while Stop sets it on
    // another.
    std::atomic<bool> stopping_{false};
    std::mutex stopMutex_;
    std::thread thread_;
};

// On a bad address or a failed listen, only error_ is set: listening_ stays false and no thread
// starts. Binding port 0 gets an ephemeral port, which is read back into port_.
void CShapedRelay::Impl::Start(const std::string& serverAddress, std::uint16_t serverPort) {
    asio::error_code error;
    const auto address = asio::ip::make_address_v4(serverAddress, error);
    if (error) {
        error_ = "bad server address " + serverAddress;
        return;
    }
    server_ = tcp::endpoint(address, serverPort);
    const tcp::endpoint local(asio::ip::address_v4::loopback(), 0);
    acceptor_.open(local.protocol(), error);
    if (!error) acceptor_.bind(local, error);
    if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (!error) port_ = acceptor_.local_endpoint(error).port();
    if (error) {
        error_ = "cannot listen on loopback: " + error.message();
        return;
    }
    listening_ = true;
    Accept();
    // The pending accept gives io_ work, so run() does not return at once. It keeps running until
    // the teardown posted by Stop calls io_.stop().
    thread_ = std::thread([this] { io_.run(); });
}

void CShapedRelay::Impl::Stop() {
    {
        std::lock_guard lock(stopMutex_);
        // Only the first Stop goes on. When Start failed there is no thread to stop, so Stop
        // returns here too.
        if (stopping_.exchange(true) || !thread_.joinable()) return;
    }
    // Runs on the relay's thread, because the acceptor, live_ and calls_ belong to it. Looping
    // over the map taken out of live_ means a connection that calls Ended while closing cannot
    // disturb the loop. Clearing calls_ makes any later Fire find nothing.
    asio::post(io_, [this] {
        asio::error_code ignored;
        acceptor_.close(ignored);
        for (auto& [number, connection] : std::exchange(live_, {})) connection->Close();
        calls_.clear();
        io_.stop();
    });
    // Stop can run on the relay's own thread when a callback held the last reference to Impl.
    // Joining the running thread would throw resource_deadlock_would_occur.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();  // the relay's own thread let go of it last
    } else {
        thread_.join();
    }
}

void CShapedRelay::Impl::Accept() {
    // Each completion queues the next accept. A failed accept is skipped, and accepting goes on
    // until the acceptor is closed.
    acceptor_.async_accept([this](asio::error_code error, tcp::socket socket) {
        if (stopping_ || error == asio::error::operation_aborted) return;
        if (!error) {
            const std::size_t number = ++accepted_;
            LinkConnection record;
            record.number = number;
            record.acceptedAt = Now();
            auto connection =
                std::make_shared<CRelayedConnection>(*this, settings_, number, std::move(socket), server_);
            live_[number] = connection;
            // Started before it is shown: its set-up delay is then already
            // asked of the scheduler.
            connection->Start();
            std::lock_guard lock(recordsMutex_);
            // Numbers are issued in order on one thread, starting at 1, so connection `number`
            // sits at records_[number - 1]. Record relies on this.
            records_.push_back(std::move(record));
            changed_.notify_all();
        }
        Accept();
    });
}

void CShapedRelay::Impl::Resume(std::size_t number) {
    // Posted because live_ belongs to the relay's thread. A number that is not live is ignored.
    // Its entry in holds_ still stays and is read through ReplyHold.
    asio::post(io_, [this, number] {
        const auto found = live_.find(number);
        if (found != live_.end()) found->second->Resume();
    });
}

void CShapedRelay::Impl::CallAt(Duration at, std::function<void()> due) {
    // Ids only grow, so an id whose call was already run or cleared never matches a newer call.
    const std::uint64_t id = nextCall_++;
    calls_.emplace(id, std::move(due));
    // The scheduler holds no part of a connection, so a scheduler that
    // outlives the relay keeps none of its sockets.
    scheduler_.CallAt(at, [weak = weak_from_this(), id] {
        // Once Impl is gone, the lock fails and nothing runs.
        if (const auto self = weak.lock()) self->Fire(id);
    });
}

void CShapedRelay::Impl::Fire(std::uint64_t id) {
    if (io_.get_executor().running_in_this_thread()) return RunCall(id);
    // Virtual time moved on by another thread: the call runs on the relay's
    // thread, and what it does (asking for its next call too) is done
    // before the time moves again.
    auto done = std::make_shared<std::promise<void>>();
    auto ran = done->get_future();
    asio::post(io_, [this, id, done] {
        RunCall(id);
        done->set_value();
    });
    // Polls instead of waiting without end: after Stop, io_ may never run the posted handler, and
    // the scheduler's thread would stay blocked.
    while (ran.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        if (stopping_) return;
    }
}

void CShapedRelay::Impl::RunCall(std::uint64_t id) {
    const auto found = calls_.find(id);
    if (found == calls_.end()) return;
    // Moved out and erased before the call, so each call runs once even if `due` schedules more
    // calls through CallAt.
    const std::function<void()> due = std::move(found->second);
    calls_.erase(found);
    due();
}

std::optional<std::uint64_t> CShapedRelay::Impl::ReplyHold(std::size_t number) {
    // Locked because HoldReply and ReleaseReply write holds_ from the public side. A number never
    // held gives nullopt.
    std::lock_guard lock(recordsMutex_);
    const auto found = holds_.find(number);
    if (found == holds_.end()) return std::nullopt;
    return found->second;
}

void CShapedRelay::Impl::Record(std::size_t number, const std::function<void(LinkConnection&)>& change) {
    std::lock_guard lock(recordsMutex_);
    // Numbers outside the records, including 0, are ignored.
    if (number == 0 || number > records_.size()) return;
    change(records_[number - 1]);
    changed_.notify_all();
}

CShapedRelay::CShapedRelay(const std::string& serverAddress, std::uint16_t serverPort, LinkSettings settings,
                           ILinkScheduler* scheduler)
    : impl_(std::make_shared<Impl>(std::move(settings), scheduler)) {
    impl_->Start(serverAddress, serverPort);
}

CShapedRelay::~CShapedRelay() { Stop(); }

// listening_, error_ and port_ are written only in Start, before the thread exists, so they are
// read without the lock.
bool CShapedRelay::Listening() const { return impl_->listening_; }
const std::string& CShapedRelay::Error() const { return impl_->error_; }
std::uint16_t CShapedRelay::Port() const { return impl_->port_; }

std::vector<LinkConnection> CShapedRelay::Connections() const {
    std::lock_guard lock(impl_->recordsMutex_);
    return impl_->records_;
}

bool CShapedRelay::WaitUntil(const std::function<bool(const std::vector<LinkConnection>&)>& done,
                             std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->recordsMutex_);
    // The predicate is checked before the first wait, and again on each notify. On timeout the
    // predicate's last result is returned.
    return impl_->changed_.wait_for(lock, limit, [&] { return done(impl_->records_); });
}

void CShapedRelay::HoldReply(std::size_t number, std::uint64_t afterBytes) {
    {
        std::lock_guard lock(impl_->recordsMutex_);
        // The hold is stored before Resume is posted, so the connection sees the new value when it
        // looks again.
        impl_->holds_[number] = afterBytes;
    }
    impl_->Resume(number);
}

void CShapedRelay::ReleaseReply(std::size_t number) {
    {
        std::lock_guard lock(impl_->recordsMutex_);
        impl_->holds_.erase(number);
    }
    impl_->Resume(number);
}

void CShapedRelay::Stop() { impl_->Stop(); }

}  // namespace torvik
