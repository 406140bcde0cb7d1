/*
 * Checks a whole reply buffer before any record is read. It tests the total size, matches the
 * length word at offset 0 against the total and the buffer, then reads the record count at offset
 * 4. It then walks the length table after the fixed head, noting each record's offset and length.
 * A refusal returns ServerBadReply with a trace string; success returns ServerOk and the record
 * table.
 */
#include "wire/update/ReplyCheck.h"

#include <string>

#include "wire/ByteOrder.h"
#include "wire/update/ReplyEncoding.h"

namespace torvik {
namespace {

// Read as signed, so a word with its top bit set shows as negative and is refused.
std::int32_t Word(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::int32_t>(ReadLittleEndian32(bytes, at));
}

ReplyCheck Refused(std::string trace) {
    ReplyCheck check;
    check.status = ServerBadReply;
    check.trace = std::move(trace);
    return check;
}

}  // namespace

ReplyCheck CheckReply(std::span<const std::uint8_t> kept, std::size_t total) {
    if (total > kMaxReplyTotal) return Refused("Reply refused: more than " + std::to_string(kMaxReplyTotal) + " bytes");
    // The kept.size() test guards the read of the word at offset 0.
    if (total < kMinReplyBytes || kept.size() < 4) return Refused("=SRE001=" + std::to_string(total));
    const std::int32_t length = Word(kept, 0);
    if (length < 0 || static_cast<std::size_t>(length) != total)
        return Refused("=SRE002=" + std::to_string(length) + "," + std::to_string(total));
    // The declared total must also be the number of bytes actually kept.
    if (kept.size() != total) return Refused("=SRE002=" + std::to_string(length) + "," + std::to_string(kept.size()));

    ReplyCheck check;
    check.status = ServerOk;
    check.count = Word(kept, 4);
    if (check.count <= 0) return check;  // accepted; the caller reads it as no answer
    if (check.count > kMaxReplyRecords) return Refused("Reply refused: " + std::to_string(check.count) + " records");

    const auto count = static_cast<std::size_t>(check.count);
    const std::size_t tableEnd = ReplyHeadBytes(count);
    if (tableEnd > kept.size()) return Refused("Reply refused: record table past end");
    check.records.resize(count);
    std::size_t at = tableEnd;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t len = Word(kept, kReplyFixedHeadBytes + 4 * i);
        if (len < 0 || len > kMaxReplyRecordBytes)
            return Refused("Reply refused: record " + std::to_string(i) + " length " + std::to_string(len));
        // Compared against the bytes left instead of adding to `at`; since `at` never passes
        // kept.size(), the subtraction cannot wrap.
        if (static_cast<std::size_t>(len) > kept.size() - at)
            return Refused("Reply refused: record " + std::to_string(i) + " past end");
        // Narrowing is in range because kept.size() equals a total no larger than kMaxReplyTotal.
        check.records[i] = {static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(len)};
        at += static_cast<std::size_t>(len);
    }
    return check;
}

}  // namespace torvik
