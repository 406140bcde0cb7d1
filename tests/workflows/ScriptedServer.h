#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/LoopbackSocket.h"
#include "update_server/FirmwareRepository.h"
#include "wire/update/RequestPacket.h"

namespace torvik::test {

// An update server on a loopback port whose answers a test chooses: it speaks
// the real packet and reply format (parsing, reply layout and masking are the
// reference server's own), so replies the reference server would never give
// (a short layout, a lone record) reach the client exactly as on the wire.
class CScriptedServer {
public:
    using Handler = std::function<std::vector<Bytes>(const ParsedRequest&)>;

    explicit CScriptedServer(Handler handler);
    ~CScriptedServer();
    CScriptedServer(const CScriptedServer&) = delete;
    CScriptedServer& operator=(const CScriptedServer&) = delete;

    std::uint16_t Port() const { return listener_.Port(); }
    // From now on each answer sends only the first `cut(rest)` bytes of the
    // rest of its reply and then closes in order, as a proxy does when the
    // instance behind it dies.
    void CutReplies(std::function<std::size_t(std::size_t rest)> cut);
    // Every request parsed so far, in arrival order.
    std::vector<ParsedRequest> Requests() const;

private:
    void Serve();
    void Answer(test::CLoopbackConnection& connection);

    Handler handler_;
    std::function<std::size_t(std::size_t)> cut_;  // under mutex_
    test::CLoopbackListener listener_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<ParsedRequest> requests_;
    std::thread thread_;
};

// The kind byte of a request (third byte of field 0), 0 when missing.
std::uint8_t KindOf(const ParsedRequest& request);

// A little-endian word from a request field, 0 when the field is too short.
std::uint32_t FieldWord(const ParsedRequest& request, std::size_t field);

}  // namespace torvik::test
