/*
 * Reads the head of a reply that is still arriving. Once the whole record-length table is held, it
 * gives each record's offset and length, so records can be used as they complete. It uses the same
 * limits as the reply check.
 */
#include "wire/update/ReplyHead.h"

#include "wire/ByteOrder.h"
#include "wire/update/ReplyEncoding.h"
#include "wire/update/ServerLimits.h"

namespace torvik {

ReplyHead ReadReplyHead(std::span<const std::uint8_t> held) {
    ReplyHead head;
    if (held.size() < kReplyFixedHeadBytes) return head;
    // From here on, any early return is Unusable; fewer than 8 bytes leaves the state Incomplete.
    head.state = ReplyHead::State::Unusable;
    const std::uint32_t length = ReadLittleEndian32(held, 0);
    if (length < kMinReplyBytes || length > kMaxReplyTotal) return head;
    const auto count = static_cast<std::int32_t>(ReadLittleEndian32(held, 4));
    if (count <= 0 || count > kMaxReplyRecords) return head;
    const std::size_t tableEnd = ReplyHeadBytes(static_cast<std::size_t>(count));
    if (tableEnd > length) return head;
    if (held.size() < tableEnd) {
        head.state = ReplyHead::State::Incomplete;
        return head;
    }
    std::vector<RecordSpan> records(static_cast<std::size_t>(count));
    std::size_t at = tableEnd;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const auto record = static_cast<std::int32_t>(ReadLittleEndian32(held, kReplyFixedHeadBytes + 4 * i));
        // `at` never passes `length`, so `length - at` cannot wrap. For example, a count of 2 ends
        // the table at 16, and lengths 5 and 3 give spans {16,5} and {21,3}, which need a length
        // word of at least 24.
        if (record < 0 || record > kMaxReplyRecordBytes || static_cast<std::size_t>(record) > length - at) return head;
        records[i] = {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(record)};
        at += static_cast<std::size_t>(record);
    }
    head.state = ReplyHead::State::Read;
    head.records = std::move(records);
    return head;
}

}  // namespace torvik
