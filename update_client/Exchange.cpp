/*
 * Runs one exchange with the update server. It keys the packet, transfers it, and repeats broken
 * transfers up to kMaxTransfers in all, each with a new key and a resume offset; then it checks
 * the reply and hands over its records. CWaitingOnServer and EndingNotice are scope guards, so the
 * waiting flag is cleared and the progress Ending call made on every return path.
 */
#include "update_client/Exchange.h"

#include <string>

#include "platform/RandomKey.h"
#include "trace/Trace.h"
#include "update_client/HexText.h"
#include "update_client/ReplyBuffer.h"
#include "update_client/Transport.h"
#include "wire/update/ReplyCheck.h"

namespace torvik {

namespace {

// Tells the settings' watcher that an exchange is under way, for its whole scope.
class CWaitingOnServer {
public:
    // Reports true on construction and false on destruction; copying is deleted so each true is
    // paired with exactly one false.
    explicit CWaitingOnServer(const ServerSettings& settings) : settings_(settings) {
        if (settings_.onWaiting) settings_.onWaiting(true);
    }
    ~CWaitingOnServer() {
        if (settings_.onWaiting) settings_.onWaiting(false);
    }
    CWaitingOnServer(const CWaitingOnServer&) = delete;
    CWaitingOnServer& operator=(const CWaitingOnServer&) = delete;

private:
    const ServerSettings& settings_;
};

}  // namespace

ExchangeResult ExchangeRequest(const ServerSettings& settings, std::uint16_t port, RequestPacket packet,
                               IReplyProgress* progress) {
    const CWaitingOnServer waiting(settings);
    ExchangeResult result;
    // An unbuilt packet is never sent; its announced and laid-down lengths go to the trace.
    if (!packet.Built()) {
        WriteTrace("=SRE003=" + std::to_string(packet.announcedLength) + "," + std::to_string(packet.laidDownLength));
        result.status = ServerBadReply;
        return result;
    }

    CReplyBuffer reply;
    // Told before `reply` lets its bytes go, on every way out.
    struct EndingNotice {
        IReplyProgress* progress;
        ~EndingNotice() {
            if (progress) progress->Ending();
        }
    } endingNotice{progress};
    // The buffer is given the same key the packet is given, so it unmasks this attempt's bytes
    // from key byte 0.
    RandomKey key = NewRandomKey();
    packet.SetKey(key);
    reply.BeginAttempt(key);
    TransferOutcome transfer = TransferPacket(settings, port, packet.bytes, reply, progress);
    // Only ServerTransferFailed is repeated; any other status ends the loop at once.
    for (int k = 1; k < kMaxTransfers && transfer.status == ServerTransferFailed; ++k) {
        if (settings.onRetry && !settings.stop.stop_requested()) {
            settings.onRetry({k, transfer.step, transfer.osError, reply.Total()});
        }
        // Asked to stop, possibly by the call above: no repeat is traced or made.
        if (settings.stop.stop_requested()) {
            transfer.status = ServerInterrupted;
            break;
        }
        WriteTrace("re " + std::to_string(k));
        // The resume offset is the total already received, and the fresh key masks only the bytes
        // of this new attempt.
        packet.SetResumeOffset(static_cast<std::uint32_t>(reply.Total()));
        key = NewRandomKey();
        WriteTrace("xor data : " + HexText(key));
        packet.SetKey(key);
        reply.BeginAttempt(key);
        transfer = TransferPacket(settings, port, packet.bytes, reply, progress);
    }
    if (transfer.status != ServerOk) {
        result.status = transfer.status;
        return result;
    }

    ReplyCheck check = CheckReply(reply.Stored(), reply.Total());
    if (check.status != ServerOk) {
        WriteTrace(check.trace);
        result.status = check.status;
        return result;
    }
    // The size is read before Release, which zeroes the buffer's counters.
    const std::size_t size = reply.Stored().size();
    result.status = ServerOk;
    result.replyCount = check.count;
    result.records = CReplyRecords(reply.Release(), size, std::move(check.records));
    return result;
}

}  // namespace torvik
