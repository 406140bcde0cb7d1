#pragma once
// One connection through the shaped relay. Internal to the link model.
#include <array>
#include <asio.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "link_model/LinkConnection.h"
#include "link_model/LinkPacer.h"
#include "link_model/LinkSettings.h"

namespace torvik {

// What a connection asks of its relay; called on the relay's thread.
class IRelayHost {
public:
    using Duration = ILinkScheduler::Duration;

    virtual Duration Now() = 0;
    // Runs `due` on the relay's thread once the scheduler reaches `at`.
    virtual void CallAt(Duration at, std::function<void()> due) = 0;
    // The reply bytes after which connection `number` is held, if it is.
    virtual std::optional<std::uint64_t> ReplyHold(std::size_t number) = 0;
    // Changes what the relay shows of connection `number`.
    virtual void Record(std::size_t number, const std::function<void(LinkConnection&)>& change) = 0;
    // Connection `number` has ended: the relay lets go of it.
    virtual void Ended(std::size_t number) = 0;

protected:
    ~IRelayHost() = default;
};

// Relays one client connection to the server over the modelled link: the
// request on after the connection delay, the reply back after the reply
// delay, each paced at the link's rate, the reply held or cut where asked.
// Bytes pass on in the scheduler's time alone; the sockets only carry them.
class CRelayedConnection : public std::enable_shared_from_this<CRelayedConnection> {
public:
    CRelayedConnection(IRelayHost& host, const LinkSettings& settings, std::size_t number, asio::ip::tcp::socket client,
                       asio::ip::tcp::endpoint server);

    void Start();
    // Looks at the reply's hold again.
    void Resume();
    // Closes both sides at once (the relay stops).
    void Close();

private:
    // One direction: bytes read from one socket, passed on at the link's
    // pace, written to the other.
    struct Direction {
        Direction(asio::ip::tcp::socket& source, asio::ip::tcp::socket& sink, std::uint64_t bitsPerSecond)
            : from(source), to(sink), pacer(bitsPerSecond) {}
        std::size_t Queued() const { return queued.size() - head; }
        std::size_t Unwritten() const { return outgoing.size() + inFlight.size(); }

        asio::ip::tcp::socket& from;
        asio::ip::tcp::socket& to;
        CLinkPacer pacer;
        std::array<std::uint8_t, 16 * 1024> chunk{};
        std::vector<std::uint8_t> queued;  // read, not passed on yet (from `head` on)
        std::size_t head = 0;
        std::vector<std::uint8_t> outgoing;  // passed on, not written yet
        std::vector<std::uint8_t> inFlight;  // being written
        std::uint64_t received = 0;
        std::uint64_t passed = 0;
        bool reading = false;
        bool sourceEnded = false;
        bool sliceDue = false;
        bool writing = false;
        bool ending = false;  // the sink is shut down once everything is written
        bool shut = false;    // and it has been
    };

    bool IsReply(const Direction& d) const { return &d == &reply_; }
    void Connect();
    void Read(Direction& d);
    void OnRead(Direction& d, asio::error_code error, std::size_t count);
    void Pump(Direction& d);
    void Pass(Direction& d, std::size_t bytes);
    void Write(Direction& d);
    void EndWhenWritten(Direction& d);
    void CutWhenDelivered();
    void Fail();
    void Finish(RelayState state);
    void Abort(asio::ip::tcp::socket& socket);

    IRelayHost& host_;
    const LinkSettings settings_;
    const std::size_t number_;
    const std::optional<std::uint64_t> cutAt_;
    asio::ip::tcp::socket client_;
    asio::ip::tcp::socket server_;
    const asio::ip::tcp::endpoint serverEndpoint_;
    asio::steady_timer deliveryPoll_;
    Direction request_;
    Direction reply_;
    bool connected_ = false;
    bool finished_ = false;
    bool cutting_ = false;
    std::chrono::steady_clock::time_point cutSince_;
};

}  // namespace torvik
