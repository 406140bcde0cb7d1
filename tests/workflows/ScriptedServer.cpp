#include "tests/workflows/ScriptedServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/ByteOrder.h"
#include "update_server/ReplyBuilder.h"

namespace torvik::testing {
namespace {

int ListenOnLoopback(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        throw std::runtime_error("bind/listen");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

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
    listener_ = ListenOnLoopback(port_);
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

std::uint16_t UnusedLoopbackPort() {
    std::uint16_t port = 0;
    const int fd = ListenOnLoopback(port);
    ::close(fd);
    return port;
}

}  // namespace torvik::testing
