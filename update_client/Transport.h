#pragma once
#include <cstdint>
#include <span>

#include "update_client/ReplyBuffer.h"
#include "update_client/ReplyProgress.h"
#include "update_client/ServerRetry.h"
#include "update_client/ServerSettings.h"
#include "wire/update/ServerStatus.h"

namespace torvik {

// What one attempt came to: its status and, when it failed on the
// connection, at which step and why.
struct TransferOutcome {
    ServerStatus status = ServerOk;
    TransferStep step = TransferStep::Connect;
    OsErrorNumber osError = 0;
};

// One attempt over one TCP connection: connect to settings.address:port, send
// the whole packet, half-close, receive into `reply` until the server closes.
// ServerOk: the server closed in order (or the reply passed its limit and
// receiving stopped; `reply` says so). ServerTransferFailed: connecting,
// sending, half-closing or receiving failed, or the server closed in order
// after the reply's head although its lengths say more bytes are due (see
// ReplyLengthDue); bytes received before a receive failure or such a close
// stay in `reply`. ServerNoSocket: the socket library did not start or no
// socket could be made. Every failure writes one trace line.
// ServerInterrupted: settings.stop was requested before or during the
// attempt; nothing is traced for it. `progress`, when given, is told of the
// bytes held after each receive once the reply's length word is in.
TransferOutcome TransferPacket(const ServerSettings& settings, std::uint16_t port, std::span<const std::uint8_t> packet,
                               CReplyBuffer& reply, IReplyProgress* progress = nullptr);

}  // namespace torvik
