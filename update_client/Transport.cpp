#include "update_client/Transport.h"

#include <optional>
#include <string>

#include "platform/TcpClient.h"
#include "trace/Trace.h"
#include "wire/update/ReplyDue.h"

namespace torvik {
namespace {

// From here on the reply's buffer has its final place.
constexpr std::size_t kLengthWordBytes = 4;

// A connection step that failed: traced with its OS error, or, when stop was
// asked for, the interruption.
TransferOutcome Failed(const CTcpClient& client, TransferStep step, const char* what) {
    if (client.Stopped()) return {ServerInterrupted, step, 0};
    WriteTrace(std::string(what) + std::to_string(client.LastError()));
    return {ServerTransferFailed, step, client.LastError()};
}

}  // namespace

TransferOutcome TransferPacket(const ServerSettings& settings, std::uint16_t port, std::span<const std::uint8_t> packet,
                               CReplyBuffer& reply, IReplyProgress* progress) {
    if (settings.stop.stop_requested()) return {ServerInterrupted};
    if (OsErrorNumber error = 0; !StartSocketLibrary(error)) {
        WriteTrace("WSAStartup failed with error: " + std::to_string(error));
        return {ServerNoSocket};
    }
    CTcpClient client(settings.stop);
    if (!client.Open()) {
        WriteTrace("Socket failed with error: " + std::to_string(client.LastError()));
        return {ServerNoSocket};
    }
    if (!client.Connect(settings.address, port, settings.connectLimitMs)) {
        return Failed(client, TransferStep::Connect, "Socket connect failed with error: ");
    }
    // The packet is small, but a server that reads nothing must not hold us.
    if (!client.SendAll(packet, settings.receiveLimitMs)) {
        return Failed(client, TransferStep::Send, "Socket send failed with error: ");
    }
    if (!client.ShutdownSend()) return Failed(client, TransferStep::Shutdown, "Socket shutdown failed with error: ");
    for (;;) {
        const std::ptrdiff_t received = client.Receive(reply.Space(), settings.receiveLimitMs);
        if (received > 0) {
            // Over the limit: the exchange refuses it.
            if (!reply.Commit(static_cast<std::size_t>(received))) return {ServerOk};
            if (progress && reply.Stored().size() == reply.Total() && reply.Total() >= kLengthWordBytes) {
                progress->Held(reply.Stored());
            }
            continue;
        }
        if (received == 0) {
            // A close before the reply's own lengths are met is a cut like a
            // reset: a TCP proxy passes an instance's reset on as an orderly
            // close, and so does Wine. The exchange resumes it.
            const std::optional<std::uint32_t> due =
                reply.Stored().size() == reply.Total() ? ReplyLengthDue(reply.Stored()) : std::nullopt;
            if (!due) return {ServerOk};
            WriteTrace("Recv closed early at " + std::to_string(reply.Total()) + " of " + std::to_string(*due) +
                       " bytes");
            return {ServerTransferFailed, TransferStep::ClosedEarly, 0};
        }
        if (client.Stopped()) return {ServerInterrupted, TransferStep::Receive, 0};
        WriteTrace("Recv failed (" + std::to_string(received) + ") with error: " + std::to_string(client.LastError()));
        return {ServerTransferFailed, TransferStep::Receive, client.LastError()};
    }
}

}  // namespace torvik
