// The replies to the tool's requests: laid down by a server, read by the tool.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "wire/update/CatalogueSnapshot.h"
#include "wire/update/FirmwareManifest.h"
#include "wire/update/ReleaseKeyList.h"
#include "wire/update/ReplyCheck.h"
#include "wire/update/ReplyEncoding.h"
#include "wire/update/UpdateReplies.h"

namespace torvik::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps every record as its own byte vector, in the order the encoder hands it over. Whichever of
// the four entry points an encoder uses, the test sees one flat list. AddChopped cuts the image
// into pieces of recordBytes, with a shorter last piece: 2500 bytes at 1024 give 1024, 1024 and
// 452.
struct Collected final : CReplyRecordSink {
    std::vector<Bytes> records;
    void Add(std::span<const std::uint8_t> r) override { records.emplace_back(r.begin(), r.end()); }
    void AddOwned(Bytes r) override { records.push_back(std::move(r)); }
    void AddRecords(std::span<const Bytes> rs) override { records.insert(records.end(), rs.begin(), rs.end()); }
    void AddChopped(std::span<const std::uint8_t> image, std::size_t recordBytes) override {
        // The min keeps the last piece inside the image: at 2048 of 2500 it takes 452, not 1024.
        for (std::size_t at = 0; at < image.size(); at += recordBytes)
            Add(image.subspan(at, std::min(recordBytes, image.size() - at)));
    }
};

// A reply as the tool takes it: the bytes checked and split, the records as
// spans into those bytes.
struct Received {
    // `bytes` is declared before `records`, so it is filled first and the spans can point into it.
    // They stay valid only while this same object holds those bytes. The whole reply is checked
    // against its own length. On a status other than ServerOk, the check's trace is printed.
    explicit Received(Bytes reply) : bytes(std::move(reply)) {
        const ReplyCheck check = CheckReply(bytes, bytes.size());
        EXPECT_EQ(check.status, ServerOk) << check.trace;
        for (const RecordSpan r : check.records) records.push_back(std::span(bytes).subspan(r.offset, r.length));
    }
    Bytes bytes;
    std::vector<std::span<const std::uint8_t>> records;
};

// Runs the reply the way a server and the tool do. The encoder fills the sink, EncodeReply frames
// the records, and Received checks and splits them again. A test therefore reads only what came
// through the framing. The return is a prvalue, so the spans stay tied to the returned object's
// bytes.
template <class Encode>
Received RoundTrip(Encode encode) {
    Collected sink;
    encode(sink);
    return Received(EncodeReply(sink.records));
}

// Copies spans into owned vectors so EXPECT_EQ compares contents, not addresses.
Bytes Of(std::span<const std::uint8_t> bytes) { return Bytes(bytes.begin(), bytes.end()); }
std::vector<Bytes> Of(ReplyRecordList records) {
    std::vector<Bytes> out;
    for (const auto r : records) out.push_back(Of(r));
    return out;
}

// Record indices are: 0 status, 1 layout, 2 parameter block, 3 and 4 part two, 5 parameter part.
// The layout 2, 3, 5 names them, and 6 is the record count. The head word 0x39 is 57: 8 head
// bytes, plus 24 for six lengths, plus 25 record bytes.
TEST(UpdateReplies, PartTwoLaysOutRecordZeroLayoutBlockAndBothParts) {
    const Bytes recordZero = {'O', 'K'};
    const Bytes block = {0xB1, 0xB2, 0xB3};
    const std::vector<Bytes> partTwo = {{0x21}, {0x22, 0x23}};
    const std::vector<Bytes> parameters = {{0x31}};
    const Received reply = RoundTrip([&](CReplyRecordSink& sink) {
        EncodePartTwoReply({recordZero, block, partTwo, parameters}, sink);
    });
    // 6 records: head 8 + 24, then 2 + 16 + 3 + 1 + 2 + 1 record bytes.
    const std::vector<Bytes> parts = {
        {0x39, 0, 0, 0, 6, 0, 0, 0},                                                // length 57, 6 records
        {2, 0, 0, 0, 16, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0},  // record lengths
        {'O', 'K'},                                                                 // record 0
        {2, 0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0},                           // layout 2, 3, 5, 6
        {0xB1, 0xB2, 0xB3},                                                         // parameter block
        {0x21, 0x22, 0x23, 0x31},                                                   // part two, parameter part
    };
    // The parts joined in order are the exact bytes expected on the wire.
    Bytes expected;
    for (const Bytes& part : parts) expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(reply.bytes, expected);

    // Decoding hands back spans into the received bytes. With these records WritesVersion is true,
    // unlike every successful layout in the table below.
    PartTwoReply read;
    ASSERT_EQ(DecodePartTwoReply(reply.records, read), ServerOk);
    EXPECT_EQ(Of(read.recordZero), recordZero);
    EXPECT_EQ(read.layout.parameterRecord, 2u);
    EXPECT_EQ(read.layout.firstRecord, 3u);
    EXPECT_EQ(read.layout.endRecord, 5u);
    EXPECT_EQ(Of(read.parameterBlock), block);
    EXPECT_EQ(Of(read.partTwo), partTwo);
    EXPECT_EQ(Of(read.parameterPart), parameters);
    EXPECT_EQ(read.records.size(), 6u);
    EXPECT_TRUE(read.WritesVersion());
}

TEST(UpdateReplies, CatalogueSizeChunkAndManifestComeBackAsSent) {
    const Bytes a = {'1', '.', '0'};
    // The zero byte inside b comes back untouched, so these decoders return whole records and cut
    // nothing at a zero.
    const Bytes b = {'2', 0, 'x'};
    const std::span<const std::uint8_t> texts[] = {a, b};

    const Received info = RoundTrip([&](CReplyRecordSink& sink) { EncodeVersionInfoReply(texts, sink); });
    VersionInfoReply pieces;
    ASSERT_EQ(DecodeVersionInfoReply(info.records, pieces), ServerOk);
    EXPECT_EQ(Of(pieces.pieces), (std::vector<Bytes>{a, b}));
    EXPECT_EQ(Of(info.records[0]), (Bytes{'O', 'K'}));

    const Received list = RoundTrip([&](CReplyRecordSink& sink) { EncodeVersionListReply(texts, sink); });
    VersionListReply versions;
    ASSERT_EQ(DecodeVersionListReply(list.records, versions), ServerOk);
    EXPECT_EQ(Of(versions.versions), (std::vector<Bytes>{a, b}));

    // The size word, byte for byte after the status record.
    const Received size = RoundTrip([](CReplyRecordSink& sink) { EncodePartOneSizeReply(0x00100001, sink); });
    // The size goes out as a little-endian word: 0x00100001 becomes 01 00 10 00.
    EXPECT_EQ(Of(size.records[1]), (Bytes{0x01, 0x00, 0x10, 0x00}));
    PartOneSizeReply read;
    ASSERT_EQ(DecodePartOneSizeReply(size.records, read), ServerOk);
    EXPECT_EQ(read.size, 0x00100001u);

    // 2500 bytes in records of 1024: 1024, 1024, 452, in order.
    Bytes chunk(2500);
    // i * 13 wraps modulo 256. This gives bytes that vary, so records joined out of order would
    // not compare equal.
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 13);
    const Received chunkReply = RoundTrip([&](CReplyRecordSink& sink) { EncodePartOneChunkReply(chunk, 1024, sink); });
    PartOneChunkReply records;
    ASSERT_EQ(DecodePartOneChunkReply(chunkReply.records, records), ServerOk);
    ASSERT_EQ(records.records.size(), 3u);
    EXPECT_EQ(records.records[2].size(), 452u);
    Bytes joined;
    for (const auto r : records.records) joined.insert(joined.end(), r.begin(), r.end());
    EXPECT_EQ(joined, chunk);

    // Seven bytes past one full manifest record gives three records in all. That count holds the
    // status record plus two pieces.
    Bytes manifest(kManifestRecordBytes + 7, 0x4D);
    const Received manifestReply = RoundTrip([&](CReplyRecordSink& sink) { EncodeManifestReply(manifest, sink); });
    EXPECT_EQ(manifestReply.records.size(), 3u);
    ManifestReply signedManifest;
    ASSERT_EQ(DecodeManifestReply(manifestReply.records, signedManifest), ServerOk);
    EXPECT_EQ(signedManifest.signedManifest, manifest);
}

// EncodeRefusal prefixes the reason with "refused: " and sends it as the only record. Every
// decoder answers ServerNoRecords for an empty list. For this one record it answers ServerRefused.
TEST(UpdateReplies, RefusalIsOneRecordThatEveryDecoderCallsRefused) {
    const Received refusal = RoundTrip([](CReplyRecordSink& sink) { EncodeRefusal("unknown kind", sink); });
    const std::string text = "refused: unknown kind";
    EXPECT_EQ(Of(refusal.records[0]), Bytes(text.begin(), text.end()));
    const ReplyRecordList none;
    const ReplyRecordList one = refusal.records;
    VersionInfoReply info;
    VersionListReply list;
    PartOneSizeReply size;
    PartOneChunkReply chunk;
    PartTwoReply partTwo;
    ManifestReply manifest;
    for (const auto& [records, expected] : {std::pair{none, ServerNoRecords}, std::pair{one, ServerRefused}}) {
        EXPECT_EQ(DecodeVersionInfoReply(records, info), expected);
        EXPECT_EQ(DecodeVersionListReply(records, list), expected);
        EXPECT_EQ(DecodePartOneSizeReply(records, size), expected);
        EXPECT_EQ(DecodePartOneChunkReply(records, chunk), expected);
        EXPECT_EQ(DecodePartTwoReply(records, partTwo), expected);
        EXPECT_EQ(DecodeManifestReply(records, manifest), expected);
    }
}

// Records given directly, for shapes no honest server lays down.
std::vector<std::span<const std::uint8_t>> Spans(const std::vector<Bytes>& records) {
    // Each Bytes converts to a span into the caller's vector, which must outlive the decode.
    return {records.begin(), records.end()};
}

// Builds a 16-byte layout record with its fourth word zero, as in the byte layout above.
Bytes Layout(std::uint32_t parameter, std::uint32_t first, std::uint32_t end) {
    const auto record = EncodePartTwoLayout({parameter, first, end, 0});
    return Bytes(record.begin(), record.end());
}

// The second record is read as a little-endian word padded with zeros. {0x10, 0x27} is 0x2710,
// which is 10000. Bytes past the fourth are ignored, so the five-byte case gives 5. An empty or
// all-zero record is refused as ServerEmptyPartOne, with the size left at 0.
TEST(UpdateReplies, PartOneSizeReadsAShortRecordPaddedAndRefusesZero) {
    const struct {
        Bytes record;
        ServerStatus status;
        std::uint32_t size;
    } cases[] = {
        {{0x10, 0x27}, ServerOk, 10000},
        {{0x05, 0x00, 0x00, 0x00, 0xFF}, ServerOk, 5},
        {{}, ServerEmptyPartOne, 0},
        {{0, 0, 0, 0}, ServerEmptyPartOne, 0},
    };
    for (const auto& c : cases) {
        const std::vector<Bytes> records = {{'O', 'K'}, c.record};
        PartOneSizeReply reply;
        EXPECT_EQ(DecodePartOneSizeReply(Spans(records), reply), c.status) << c.record.size();
        EXPECT_EQ(reply.size, c.size) << c.record.size();
    }
}

// Records are 0 status, 1 layout, 2 block, then the rest. The layout needs 16 bytes. Each of the
// parameter, first and end indices must lie within the record count. The block may hold up to 32
// bytes. Part two is records first up to end, and an empty span results when first is past end.
// The parameter part is everything from end onward. For Layout(2, 3, 5) with five records, part
// two is records 3 and 4 and the parameter part is empty. On any refusal both lists stay empty.
TEST(UpdateReplies, PartTwoLayoutMustNameRecordsOfTheReply) {
    const Bytes zero(10, 'z');
    const struct {
        const char* name;
        std::vector<Bytes> records;
        ServerStatus status;
        std::size_t partTwo;
        std::size_t parameterPart;
    } cases[] = {
        {"layout of 15 bytes", {zero, Bytes(15, 0), {}}, ServerShortLayout, 0, 0},
        {"block past the end", {zero, Layout(3, 3, 3), {}}, ServerLayoutOutside, 0, 0},
        {"part two past the end", {zero, Layout(2, 2, 4), {}}, ServerLayoutOutside, 0, 0},
        {"first past the end", {zero, Layout(2, 4, 3), {}}, ServerLayoutOutside, 0, 0},
        {"block of 33 bytes", {zero, Layout(2, 3, 3), Bytes(33, 1)}, ServerBadParameterBlock, 0, 0},
        {"block of 32 bytes, nothing to write", {zero, Layout(2, 3, 3), Bytes(32, 1)}, ServerOk, 0, 0},
        {"first after end: no part two", {zero, Layout(2, 4, 3), {}, {1}}, ServerOk, 0, 1},
        {"all parameter part", {zero, Layout(2, 3, 3), {}, {1}, {2}}, ServerOk, 0, 2},
        {"all part two", {zero, Layout(2, 3, 5), {}, {1}, {2}}, ServerOk, 2, 0},
    };
    for (const auto& c : cases) {
        PartTwoReply reply;
        EXPECT_EQ(DecodePartTwoReply(Spans(c.records), reply), c.status) << c.name;
        EXPECT_EQ(reply.partTwo.size(), c.partTwo) << c.name;
        EXPECT_EQ(reply.parameterPart.size(), c.parameterPart) << c.name;
        // None of these successful layouts writes a version.
        if (c.status == ServerOk) {
            EXPECT_FALSE(reply.WritesVersion()) << c.name;
        }
    }
}

// 2500 snapshot bytes come back as the status record and then 1024, 1024 and 452 bytes. The key
// list at exactly its limit is taken whole.
TEST(UpdateReplies, SnapshotAndKeyListComeBackWholeFromRecordsOfAtMost1024Bytes) {
    Bytes snapshot(2500);
    for (std::size_t i = 0; i < snapshot.size(); ++i) snapshot[i] = static_cast<std::uint8_t>(i * 13);
    const Bytes keyList(kMaxSignedKeyListBytes, 0x4B);

    const Received snapshotReply =
        RoundTrip([&](CReplyRecordSink& sink) { EncodeCatalogueSnapshotReply(snapshot, sink); });
    ASSERT_EQ(snapshotReply.records.size(), 4u);
    EXPECT_EQ(Of(snapshotReply.records[0]), (Bytes{'O', 'K'}));
    EXPECT_EQ(snapshotReply.records[1].size(), 1024u);
    EXPECT_EQ(snapshotReply.records[3].size(), 452u);
    CatalogueSnapshotReply decodedSnapshot;
    ASSERT_EQ(DecodeCatalogueSnapshotReply(snapshotReply.records, decodedSnapshot), ServerOk);
    EXPECT_EQ(decodedSnapshot.signedSnapshot, snapshot);

    const Received keyReply = RoundTrip([&](CReplyRecordSink& sink) { EncodeReleaseKeyListReply(keyList, sink); });
    ReleaseKeyListReply decodedKeys;
    ASSERT_EQ(DecodeReleaseKeyListReply(keyReply.records, decodedKeys), ServerOk);
    EXPECT_EQ(decodedKeys.signedKeyList, keyList);
}

// An empty record is refused by both decoders, as is a refusal. One byte over the snapshot limit
// fails both decoders. One byte over the key-list limit still passes as a snapshot but fails as a
// key list. On any outcome the key list left behind is empty.
TEST(UpdateReplies, SnapshotAndKeyListRecordsMustHoldBytesButNotTooMany) {
    const std::vector<Bytes> empty = {{'O', 'K'}, {}};
    const std::vector<Bytes> refusal = {{'n', 'o'}};
    const std::vector<Bytes> snapshotTooLong = {{'O', 'K'}, Bytes(kMaxSignedCatalogueBytes, 1), {1}};
    const std::vector<Bytes> keysTooLong = {{'O', 'K'}, Bytes(kMaxSignedKeyListBytes), {1}};
    const struct {
        const char* name;
        std::vector<Bytes> records;
        ServerStatus snapshot;
        ServerStatus keys;
    } cases[] = {
        {"no bytes", empty, ServerBadSnapshot, ServerBadKeyList},
        {"refusal", refusal, ServerRefused, ServerRefused},
        {"one byte over the snapshot's limit", snapshotTooLong, ServerBadSnapshot, ServerBadKeyList},
        {"one byte over the key list's limit", keysTooLong, ServerOk, ServerBadKeyList},
    };
    for (const auto& c : cases) {
        CatalogueSnapshotReply snapshot;
        EXPECT_EQ(DecodeCatalogueSnapshotReply(Spans(c.records), snapshot), c.snapshot) << c.name;
        ReleaseKeyListReply keys;
        EXPECT_EQ(DecodeReleaseKeyListReply(Spans(c.records), keys), c.keys) << c.name;
        EXPECT_TRUE(keys.signedKeyList.empty()) << c.name;
    }
}

// Two empty records, or one byte past the limit, give ServerBadManifest and leave no manifest
// bytes behind.
TEST(UpdateReplies, ManifestRecordsMustHoldBytesButNotTooMany) {
    const std::vector<Bytes> empty = {{'O', 'K'}, {}, {}};
    const std::vector<Bytes> tooLong = {{'O', 'K'}, Bytes(kMaxSignedManifestBytes, 1), {1}};
    for (const auto& records : {empty, tooLong}) {
        ManifestReply reply;
        EXPECT_EQ(DecodeManifestReply(Spans(records), reply), ServerBadManifest);
        EXPECT_TRUE(reply.signedManifest.empty());
    }
}

}  // namespace
}  // namespace torvik::test
