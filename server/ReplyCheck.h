#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "server/ReplyRecords.h"
#include "server/ServerStatus.h"

namespace torvik {

// Most records and longest record a reply may carry (the request's slots).
inline constexpr std::int32_t kMaxReplyRecords = 12000;
inline constexpr std::int32_t kMaxReplyRecordBytes = 1100;

// Verdict on a whole unmasked reply. ServerOk: `count` is the record count
// (0 or negative counts are accepted and carry no records) and `records`
// where each record lies. ServerBadReply: `trace` is the one line to trace.
struct ReplyCheck {
    ServerStatus status = ServerBadReply;
    std::string trace;
    std::int32_t count = 0;
    std::vector<RecordSpan> records;
};

// `kept` are the reply bytes held, `total` the bytes received (kept may be
// shorter only when the reply is refused for its length anyway). Reads
// nothing outside `kept`.
ReplyCheck CheckReply(std::span<const std::uint8_t> kept, std::size_t total);

}  // namespace torvik
