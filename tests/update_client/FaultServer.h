#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "tests/support/LoopbackSocket.h"
#include "update_server/ReplyBuilder.h"
#include "wire/update/RequestPacket.h"

namespace torvik::test {

// How a scripted connection ends after its bytes are sent.
enum class Ending {
    Close,            // orderly close: the client sees the end of the reply
    Reset,            // abortive close (RST): the client's receive fails
    HoldUntilClosed,  // stay silent, connection open, until the server is destroyed
};

struct Response {
    Bytes bytes;  // sent as they are (already masked)
    Ending ending = Ending::Close;
    bool byteByByte = false;  // one send per byte, to split the reply into many segments
};

// A loopback server for faults the reference server never makes. Each
// connection, on a thread of its own, reads the whole request (until the
// client's half-close) and is answered with what the script returns for it.
class CFaultServer {
public:
    // `index` counts connections from 0; `request` is the parsed packet, or
    // nothing when it did not parse.
    using Script = std::function<Response(int index, const std::optional<ParsedRequest>& request)>;

    explicit CFaultServer(Script script);
    ~CFaultServer();
    CFaultServer(const CFaultServer&) = delete;
    CFaultServer& operator=(const CFaultServer&) = delete;

    std::uint16_t Port() const { return listener_.Port(); }
    // Raw request packets received so far.
    std::vector<Bytes> Requests() const;

    // Masks `reply` from byte `from` on with `key`, key byte 0 at `from`.
    static Bytes MaskedFrom(const Bytes& reply, std::size_t from, const ParsedRequest& request);

private:
    void Run();
    void Serve(CLoopbackConnection connection, int index);

    Script script_;
    CLoopbackListener listener_{64};
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    std::vector<Bytes> requests_;
    std::vector<std::thread> connections_;
    std::thread thread_;
};

}  // namespace torvik::test
