/*
 * Runs a test-chosen update server on a background thread: Serve accepts loopback connections one
 * at a time, and Answer reads a whole request packet, logs it, builds the reply from the handler's
 * records, drops any resumed prefix, may shorten it, masks it and sends it. The request log and
 * the cut function are the state shared with the test thread, both guarded by mutex_.
 */
#include "tests/workflows/ScriptedServer.h"

#include <algorithm>

#include "update_server/ReplyBuilder.h"
#include "wire/ByteOrder.h"

namespace torvik::test {

CScriptedServer::CScriptedServer(Handler handler) : handler_(std::move(handler)) {
    thread_ = std::thread([this] { Serve(); });
}

// The stop flag is only checked between accepts, so join waits at most one Accept(20) wait plus
// any answer in progress.
CScriptedServer::~CScriptedServer() {
    stop_ = true;
    thread_.join();
}

void CScriptedServer::CutReplies(std::function<std::size_t(std::size_t rest)> cut) {
    std::lock_guard lock(mutex_);
    cut_ = std::move(cut);
}

std::vector<ParsedRequest> CScriptedServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// One connection is answered completely before the next is accepted, so requests are logged in
// arrival order.
void CScriptedServer::Serve() {
    while (!stop_) {
        test::CLoopbackConnection connection = listener_.Accept(20);
        if (connection.Valid()) Answer(connection);
    }
}

void CScriptedServer::Answer(test::CLoopbackConnection& connection) {
    // The client sends one packet and half-closes.
    std::vector<std::uint8_t> packet;
    std::uint8_t buffer[4096];
    for (;;) {
        const long got = connection.Receive(buffer);
        // A zero or negative count ends the packet: the client's half-close or a receive error.
        if (got <= 0) break;
        packet.insert(packet.end(), buffer, buffer + got);
    }
    std::optional<ParsedRequest> request = ParseRequestPacket(packet);
    // An unparseable packet is neither logged nor answered.
    if (!request) return;
    std::function<std::size_t(std::size_t)> cut;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(*request);
        // The cut function is copied under the lock so the handler and the cut run without holding
        // the mutex.
        cut = cut_;
    }
    const std::vector<Bytes> records = handler_(*request);
    Bytes reply = EncodeReply(records);
    // A resume offset at or past the end sends nothing; a 100-byte reply resumed at 40 sends bytes
    // 40 to 99.
    if (request->resumeOffset >= reply.size()) return;
    Bytes rest(reply.begin() + request->resumeOffset, reply.end());
    // A cut larger than what remains is capped, so a cut of 500 on 60 remaining bytes sends all
    // 60.
    if (cut) rest.resize(std::min(rest.size(), cut(rest.size())));
    // Masking follows the cut, so only the bytes actually sent are masked.
    MaskReply(rest, request->key);
    connection.SendAll(rest);
}

std::uint8_t KindOf(const ParsedRequest& request) {
    if (request.fields.empty() || request.fields[0].size() < 3) return 0;
    return request.fields[0][2];
}

std::uint32_t FieldWord(const ParsedRequest& request, std::size_t field) {
    if (field >= request.fields.size() || request.fields[field].size() < 4) return 0;
    return ReadLittleEndian32(request.fields[field]);
}

}  // namespace torvik::test
