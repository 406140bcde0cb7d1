// Reply handling of the server client: bytes from a hostile server, arriving
// in arbitrary pieces over several attempts, must be refused or split into
// records that lie inside what was received.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "update_client/ReplyBuffer.h"
#include "update_client/ReplyRecords.h"
#include "wire/update/ReplyCheck.h"

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace torvik;
    if (size < 2) return 0;
    // First byte: piece size; second: where the attempt breaks.
    const std::size_t piece = static_cast<std::size_t>(data[0]) + 1;
    const std::size_t cut = data[1];
    const std::uint8_t* reply = data + 2;
    const std::size_t length = size - 2;

    // Direct check of the plain bytes.
    const ReplyCheck direct = CheckReply({reply, length}, length);
    if (direct.status == kServerOk) {
        for (const auto& r : direct.records) Require(r.offset <= length && r.length <= length - r.offset);
    }

    // The same bytes masked by two attempts and taken through the buffer.
    RandomKey keys[2];
    for (int k = 0; k < 2; ++k)
        for (std::size_t i = 0; i < 16; ++i)
            keys[k][i] =
                static_cast<std::uint8_t>(static_cast<std::size_t>(data[0]) * static_cast<std::size_t>(k + 3) + i * 29);
    ReplyBuffer buffer(4096);
    std::size_t at = 0;
    for (int k = 0; k < 2; ++k) {
        buffer.BeginAttempt(keys[k]);
        const std::size_t end = k == 0 ? (cut < length ? cut : length) : length;
        std::size_t inAttempt = 0;
        while (at < end) {
            auto space = buffer.Space();
            Require(!space.empty());
            std::size_t n = end - at;
            if (n > piece) n = piece;
            if (n > space.size()) n = space.size();
            for (std::size_t i = 0; i < n; ++i) space[i] = reply[at + i] ^ keys[k][(inAttempt + i) % 16];
            at += n;
            inAttempt += n;
            if (!buffer.Commit(n)) break;
        }
    }
    const auto kept = buffer.Stored();
    Require(kept.size() <= buffer.Total());
    Require(kept.empty() || std::memcmp(kept.data(), reply, kept.size()) == 0);
    const ReplyCheck check = CheckReply(kept, buffer.Total());
    if (check.status == kServerOk) {
        Require(kept.size() == buffer.Total());
        const std::size_t keptSize = kept.size();
        ReplyRecords records(buffer.Release(), keptSize, check.records);
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < records.Count(); ++i)
            for (std::uint8_t b : records.Record(i)) sum += b;
        Require(records.Count() <= static_cast<std::size_t>(kMaxReplyRecords));
        (void)sum;
    }
    return 0;
}
