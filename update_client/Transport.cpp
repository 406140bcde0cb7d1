#include "update_client/Transport.h"

#include <optional>
#include <string>

#include "platform/TcpClient.h"
#include "trace/Trace.h"
#include "wire/update/ReplyDue.h"

namespace torvik {
namespace {

void TraceError(const char* what, OsErrorNumber error) { WriteTrace(std::string(what) + std::to_string(error)); }

}  // namespace

ServerStatus TransferPacket(const ServerSettings& settings, std::uint16_t port, std::span<const std::uint8_t> packet,
                            CReplyBuffer& reply) {
    if (OsErrorNumber error = 0; !StartSocketLibrary(error)) {
        TraceError("WSAStartup failed with error: ", error);
        return ServerNoSocket;
    }
    CTcpClient client;
    if (!client.Open()) {
        TraceError("Socket failed with error: ", client.LastError());
        return ServerNoSocket;
    }
    if (!client.Connect(settings.address, port, settings.connectLimitMs)) {
        TraceError("Socket connect failed with error: ", client.LastError());
        return ServerTransferFailed;
    }
    // The packet is small, but a server that reads nothing must not hold us.
    if (!client.SendAll(packet, settings.receiveLimitMs)) {
        TraceError("Socket send failed with error: ", client.LastError());
        return ServerTransferFailed;
    }
    if (!client.ShutdownSend()) {
        TraceError("Socket shutdown failed with error: ", client.LastError());
        return ServerTransferFailed;
    }
    for (;;) {
        const std::ptrdiff_t received = client.Receive(reply.Space(), settings.receiveLimitMs);
        if (received > 0) {
            // Over the limit: the exchange refuses it.
            if (!reply.Commit(static_cast<std::size_t>(received))) return ServerOk;
            continue;
        }
        if (received == 0) {
            // A close before the reply's own lengths are met is a cut like a
            // reset: a TCP proxy passes an instance's reset on as an orderly
            // close, and so does Wine. The exchange resumes it.
            const std::optional<std::uint32_t> due =
                reply.Stored().size() == reply.Total() ? ReplyLengthDue(reply.Stored()) : std::nullopt;
            if (!due) return ServerOk;
            WriteTrace("Recv closed early at " + std::to_string(reply.Total()) + " of " + std::to_string(*due) +
                       " bytes");
            return ServerTransferFailed;
        }
        WriteTrace("Recv failed (" + std::to_string(received) + ") with error: " + std::to_string(client.LastError()));
        return ServerTransferFailed;
    }
}

}  // namespace torvik
