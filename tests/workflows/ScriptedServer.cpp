#include "tests/workflows/ScriptedServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/Loopback.h"
#include "update_server/ReplyBuilder.h"
#include "wire/ByteOrder.h"

namespace torvik::testing {
namespace {

bool SendAll(int fd, const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t sent = ::send(fd, bytes, count, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes += sent;
        count -= static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace

ScriptedServer::ScriptedServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = test::ListenOnLoopback(port_);
    thread_ = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
}

std::vector<ParsedRequest> ScriptedServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void ScriptedServer::Serve() {
    while (!stop_) {
        pollfd entry{listener_, POLLIN, 0};
        if (::poll(&entry, 1, 20) <= 0) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        Answer(connection);
        ::close(connection);
    }
}

void ScriptedServer::Answer(int connection) {
    // The client sends one packet and half-closes.
    std::vector<std::uint8_t> packet;
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t got = ::recv(connection, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        packet.insert(packet.end(), buffer, buffer + got);
    }
    std::optional<ParsedRequest> request = ParseRequestPacket(packet);
    if (!request) return;
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(*request);
    }
    const std::vector<Bytes> records = handler_(*request);
    Bytes reply = EncodeReply(records);
    if (request->resumeOffset >= reply.size()) return;
    Bytes rest(reply.begin() + request->resumeOffset, reply.end());
    MaskReply(rest, request->key);
    SendAll(connection, rest.data(), rest.size());
}

std::uint8_t KindOf(const ParsedRequest& request) {
    if (request.fields.empty() || request.fields[0].size() < 3) return 0;
    return request.fields[0][2];
}

std::uint32_t FieldWord(const ParsedRequest& request, std::size_t field) {
    if (field >= request.fields.size() || request.fields[field].size() < 4) return 0;
    return ReadLittleEndian32(request.fields[field]);
}

}  // namespace torvik::testing
