// Reply handling of the server client: bytes from a hostile server, arriving
// in arbitrary pieces over several attempts, must be refused or split into
// records that lie inside what was received.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "fuzz/Require.h"
#include "update_client/ReplyBuffer.h"
#include "update_client/ReplyRecords.h"
#include "wire/update/FirmwareManifest.h"
#include "wire/update/ReplyCheck.h"
#include "wire/update/UpdateReplies.h"

using torvik::fuzz::Require;

namespace {

// Every typed reading of the records stays inside them.
bool Inside(torvik::ReplyRecordList part, torvik::ReplyRecordList whole) {
    // An empty part passes wherever its pointer points, since it refers to no records; any other
    // part must lie wholly within the whole list, from at or after its first element to no further
    // than its last.
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// Each decoder is tried on the same records on its own, and only a ServerOk result is checked, so
// a refusal of any kind passes while an accepted reply must point back into the records and keep
// the size limits.
void DecodeTyped(torvik::ReplyRecordList records) {
    using namespace torvik;
    VersionInfoReply info;
    if (DecodeVersionInfoReply(records, info) == ServerOk) Require(Inside(info.pieces, records));
    PartOneSizeReply size;
    if (DecodePartOneSizeReply(records, size) == ServerOk) Require(size.size != 0);
    PartTwoReply partTwo;
    if (DecodePartTwoReply(records, partTwo) == ServerOk) {
        Require(Inside(partTwo.partTwo, records) && Inside(partTwo.parameterPart, records));
        Require(partTwo.parameterBlock.size() <= kMaxParameterBlockBytes);
        // The two parts together can cover at most all the records: with 5 records, a part two of
        // 3 leaves at most 2 for the parameters.
        Require(partTwo.partTwo.size() + partTwo.parameterPart.size() <= records.size());
    }
    ManifestReply manifest;
    if (DecodeManifestReply(records, manifest) == ServerOk)
        Require(!manifest.signedManifest.empty() && manifest.signedManifest.size() <= kMaxSignedManifestBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace torvik;
    // With fewer than two bytes there is no piece size and no break point to read.
    if (size < 2) return 0;
    // First byte: piece size; second: where the attempt breaks.
    const std::size_t piece = static_cast<std::size_t>(data[0]) + 1;
    // A cut of 0 ends the first attempt before any byte is sent, and a cut past the reply is
    // clamped to its length below.
    const std::size_t cut = data[1];
    const std::uint8_t* reply = data + 2;
    const std::size_t length = size - 2;

    // Direct check of the plain bytes.
    const ReplyCheck direct = CheckReply({reply, length}, length);
    if (direct.status == ServerOk) {
        // Comparing the length with length - offset, rather than offset + length with length,
        // means a huge record length cannot wrap around and pass.
        for (const auto& r : direct.records) Require(r.offset <= length && r.length <= length - r.offset);
    }

    // The same bytes masked by two attempts and taken through the buffer.
    RandomKey keys[2];
    // The keys come only from the first input byte and the attempt number, so each run can be
    // repeated from its input: with data[0] = 1 and k = 0, the key bytes are 3, 32, 61, and so on.
    for (int k = 0; k < 2; ++k)
        for (std::size_t i = 0; i < 16; ++i)
            keys[k][i] =
                static_cast<std::uint8_t>(static_cast<std::size_t>(data[0]) * static_cast<std::size_t>(k + 3) + i * 29);
    CReplyBuffer buffer(4096);
    std::size_t at = 0;
    for (int k = 0; k < 2; ++k) {
        buffer.BeginAttempt(keys[k]);
        // With length 10 and cut 4, the first attempt sends bytes 0 to 3 and the second sends
        // bytes 4 to 9.
        const std::size_t end = k == 0 ? (cut < length ? cut : length) : length;
        // The key index starts again at zero in each attempt, so the second attempt's first byte
        // is masked with key byte 0 and not by its offset in the reply.
        std::size_t inAttempt = 0;
        while (at < end) {
            auto space = buffer.Space();
            Require(!space.empty());
            std::size_t n = end - at;
            if (n > piece) n = piece;
            // Each piece is limited by the bytes left, by the piece size and by the room the
            // buffer offers.
            if (n > space.size()) n = space.size();
            for (std::size_t i = 0; i < n; ++i) space[i] = reply[at + i] ^ keys[k][(inAttempt + i) % 16];
            at += n;
            inAttempt += n;
            if (!buffer.Commit(n)) break;
        }
    }
    const auto kept = buffer.Stored();
    Require(kept.size() <= buffer.Total());
    // Whatever the buffer kept must be the reply's own unmasked prefix, however the two masks and
    // pieces fell.
    Require(kept.empty() || std::memcmp(kept.data(), reply, kept.size()) == 0);
    const ReplyCheck check = CheckReply(kept, buffer.Total());
    if (check.status == ServerOk) {
        Require(kept.size() == buffer.Total());
        // The size is read before Release hands the storage over to the records.
        const std::size_t keptSize = kept.size();
        CReplyRecords records(buffer.Release(), keptSize, check.records);
        std::uint32_t sum = 0;
        std::vector<std::span<const std::uint8_t>> list;
        for (std::size_t i = 0; i < records.Count(); ++i) {
            // Summing every byte reads each record in full, so any record outside the storage is
            // touched at least once; the sum itself is thrown away.
            for (std::uint8_t b : records.Record(i)) sum += b;
            list.push_back(records.Record(i));
        }
        Require(records.Count() <= static_cast<std::size_t>(kMaxReplyRecords));
        (void)sum;
        DecodeTyped(list);
    }
    return 0;
}
