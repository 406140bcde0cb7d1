#pragma once
#include <cstdint>
#include <span>

#include "server/ReplyRecords.h"
#include "server/ServerSettings.h"
#include "wire/RequestPacket.h"
#include "wire/ServerStatus.h"

namespace torvik {

// Transfers an exchange makes at most: the first and 29 repeats.
inline constexpr int kMaxTransfers = 30;

struct ExchangeResult {
    ServerStatus status = kServerTransferFailed;
    std::int32_t replyCount = 0;  // valid when status is kServerOk
    ReplyRecords records;         // valid when status is kServerOk
};

// Sends the request made of `fields` to settings.address:port with a fresh key
// per attempt, repeats broken transfers resuming after the bytes already held,
// and checks and splits the reply. Traces what goes wrong.
ExchangeResult ExchangeRequest(const ServerSettings& settings, std::uint16_t port, std::span<const PacketField> fields);

}  // namespace torvik
