/*
 * Decides from the reply bytes held so far whether the length word still owes more. It applies the
 * reply check's limits to the length, count and record lengths, so a head that check would refuse
 * never makes the client wait.
 */
#include "wire/update/ReplyDue.h"

#include "wire/ByteOrder.h"
#include "wire/update/ReplyEncoding.h"
#include "wire/update/ServerLimits.h"

namespace torvik {

std::optional<std::uint32_t> ReplyLengthDue(std::span<const std::uint8_t> held) {
    if (held.size() < kReplyFixedHeadBytes) return std::nullopt;
    const std::uint32_t length = ReadLittleEndian32(held, 0);
    // A length word of at most what is held means nothing more is due; `held` is then judged
    // whole.
    if (length < kMinReplyBytes || length > kMaxReplyTotal || held.size() >= length) return std::nullopt;
    const auto count = static_cast<std::int32_t>(ReadLittleEndian32(held, 4));
    // The record count is read as signed, so a word with its top bit set counts as zero or less.
    if (count <= 0) return length;  // the head is the two words
    if (count > kMaxReplyRecords) return std::nullopt;
    const std::size_t head = ReplyHeadBytes(static_cast<std::size_t>(count));
    if (head > length || held.size() < head) return std::nullopt;
    std::size_t end = head;
    for (std::size_t i = 0; i < static_cast<std::size_t>(count); ++i) {
        const auto record = static_cast<std::int32_t>(ReadLittleEndian32(held, kReplyFixedHeadBytes + 4 * i));
        if (record < 0 || record > kMaxReplyRecordBytes) return std::nullopt;
        end += static_cast<std::size_t>(record);
    }
    if (end > length) return std::nullopt;
    return length;
}

}  // namespace torvik
