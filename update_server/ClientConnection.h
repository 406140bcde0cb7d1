#pragma once
// One client connection: read one request, stream its reply, close.
// Internal to the server library.
#include <array>
#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "update_server/ReplyBuilder.h"
#include "update_server/ServerCore.h"

namespace torvik {

class CClientConnection : public std::enable_shared_from_this<CClientConnection> {
public:
    CClientConnection(ServerCore& server, asio::ip::tcp::socket socket);
    ~CClientConnection();

    void Start();
    // Closes a connection that is still reading its request (the connection
    // cap needs its place). Safe from any thread.
    void Evict();

private:
    using Clock = std::chrono::steady_clock;

    void OnHeader(asio::error_code ec);
    void OnBody(asio::error_code ec);
    void OnEnd(asio::error_code ec, std::size_t n);
    void Answer();
    void SendMore();
    void WatchReply();  // sets the reply timer once the reply has to wait
    void ArmReplyTimer();
    void OnReplyTimer(asio::error_code ec);
    void Deadline(std::chrono::milliseconds limit);
    void LeaveReaders() noexcept;

    // Ends the connection: `orderly` closes after everything sent; otherwise
    // the connection is reset, so the client sees a broken transfer (and
    // resumes) rather than a short reply.
    void Finish(std::string_view outcome, bool orderly) noexcept;
    void Drop(const std::string& what, asio::error_code ec);
    void Abandon(std::string_view outcome) noexcept;
    std::string Failure(const std::string& what, asio::error_code ec) const;

    // Runs a handler body; whatever it throws ends this connection only.
    template <class F>
    void Guarded(F&& body) noexcept;

    ServerCore& server_;
    asio::ip::tcp::socket socket_;
    asio::steady_timer timer_;
    std::string peer_;
    std::array<std::uint8_t, 4> header_{};
    std::vector<std::uint8_t> packet_;
    std::uint8_t probe_ = 0;
    std::optional<ServerCore::ReaderList::iterator> readerEntry_;

    // The reply: the repository it borrows from, its plan, where it stands.
    std::shared_ptr<const FirmwareRepository> repository_;
    std::optional<PlannedAnswer> answer_;
    std::optional<CReplyCursor> cursor_;
    std::array<std::uint8_t, kRequestKeyBytes> key_{};
    std::uint64_t first_ = 0;
    Clock::time_point transferEnd_;
    Clock::time_point lastProgress_;
    std::string summary_;

    bool replyTimerSet_ = false;
    bool timedOut_ = false;
    bool evicted_ = false;
    bool finished_ = false;
};

}  // namespace torvik
