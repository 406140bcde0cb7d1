#pragma once
#include <cstdint>

#include "update_client/ReplyProgress.h"
#include "update_client/ReplyRecords.h"
#include "update_client/ServerSettings.h"
#include "wire/update/RequestPacket.h"
#include "wire/update/ServerStatus.h"

namespace torvik {

// Transfers an exchange makes at most: the first and 29 repeats.
inline constexpr int kMaxTransfers = 30;

struct ExchangeResult {
    ServerStatus status = ServerTransferFailed;
    std::int32_t replyCount = 0;  // valid when status is ServerOk
    CReplyRecords records;        // valid when status is ServerOk
};

// Sends `packet` to settings.address:port with a fresh key per attempt,
// repeats broken transfers resuming after the bytes already held (telling
// settings.onRetry of each), and checks and splits the reply. Traces what
// goes wrong; a packet that was not built is refused with ServerBadReply.
// Stopped through settings.stop, it ends with ServerInterrupted and makes no
// further attempt. `progress`, when given, follows the reply as it arrives.
ExchangeResult ExchangeRequest(const ServerSettings& settings, std::uint16_t port, RequestPacket packet,
                               IReplyProgress* progress = nullptr);

}  // namespace torvik
