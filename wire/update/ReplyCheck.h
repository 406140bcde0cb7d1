#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "wire/update/ServerLimits.h"
#include "wire/update/ServerStatus.h"

namespace torvik {

// Where one record lies in the reply bytes.
struct RecordSpan {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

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
