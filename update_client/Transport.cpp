#include "update_client/Transport.h"

#include <optional>
#include <string>

#include "platform/TcpClient.h"
#include "trace/Trace.h"
#include "wire/update/ReplyDue.h"

namespace torvik {
namespace {

void TraceError(const char* what, NetError error) { WriteTrace(std::string(what) + std::to_string(error)); }

}  // namespace

ServerStatus TransferPacket(const ServerSettings& settings, std::uint16_t port, std::span<const std::uint8_t> packet,
                            ReplyBuffer& reply) {
    if (const NetError error = StartSocketLibrary(); error != 0) {
        TraceError("WSAStartup failed with error: ", error);
        return kServerNoSocket;
    }
    TcpClient client;
    if (const NetError error = client.Open(); error != 0) {
        TraceError("Socket failed with error: ", error);
        return kServerNoSocket;
    }
    if (const NetError error = client.Connect(settings.address, port, settings.connectLimitMs); error != 0) {
        TraceError("Socket connect failed with error: ", error);
        return kServerTransferFailed;
    }
    // The packet is small, but a server that reads nothing must not hold us.
    if (const NetError error = client.SendAll(packet, settings.receiveLimitMs); error != 0) {
        TraceError("Socket send failed with error: ", error);
        return kServerTransferFailed;
    }
    if (const NetError error = client.ShutdownSend(); error != 0) {
        TraceError("Socket shutdown failed with error: ", error);
        return kServerTransferFailed;
    }
    for (;;) {
        const TcpClient::Received received = client.Receive(reply.Space(), settings.receiveLimitMs);
        if (received.count > 0) {
            // Over the limit: the exchange refuses it.
            if (!reply.Commit(static_cast<std::size_t>(received.count))) return kServerOk;
            continue;
        }
        if (received.count == 0) {
            // A close before the reply's own lengths are met is a cut like a
            // reset: a TCP proxy passes an instance's reset on as an orderly
            // close, and so does Wine. The exchange resumes it.
            const std::optional<std::uint32_t> due =
                reply.Stored().size() == reply.Total() ? ReplyLengthDue(reply.Stored()) : std::nullopt;
            if (!due) return kServerOk;
            WriteTrace("Recv closed early at " + std::to_string(reply.Total()) + " of " + std::to_string(*due) +
                       " bytes");
            return kServerTransferFailed;
        }
        WriteTrace("Recv failed (" + std::to_string(received.count) +
                   ") with error: " + std::to_string(received.error));
        return kServerTransferFailed;
    }
}

}  // namespace torvik
