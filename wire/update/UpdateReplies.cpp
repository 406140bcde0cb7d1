/*
 * Decodes the update server's typed replies from their record lists, and encodes them into a
 * record sink for a server. Every encoded reply opens with a status record, except the part-two
 * reply and a refusal. Every decoder first judges the record count, then reads what follows.
 * Records built locally go to the sink through AddOwned, since a sink may keep spans in place of
 * copies.
 */
#include "wire/update/UpdateReplies.h"

#include <algorithm>
#include <array>
#include <string>

#include "wire/ByteOrder.h"
#include "wire/update/CatalogueSnapshot.h"
#include "wire/update/FirmwareManifest.h"
#include "wire/update/ReleaseKeyList.h"

namespace torvik {
namespace {

// A lone record is the refusal that EncodeRefusal writes; two or more records are an answer.
ServerStatus CountVerdict(ReplyRecordList records) {
    if (records.empty()) return ServerNoRecords;
    if (records.size() == 1) return ServerRefused;
    return ServerOk;
}

ReplyRecordList AfterStatus(ReplyRecordList records) { return records.subspan(1); }

// The replies that are a list of records after the status record.
ServerStatus DecodeRecordList(ReplyRecordList records, ReplyRecordList& list) {
    if (const ServerStatus verdict = CountVerdict(records); verdict != ServerOk) return verdict;
    list = AfterStatus(records);
    return ServerOk;
}

std::span<const std::uint8_t> Text(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

void AddStatus(CReplyRecordSink& sink) { sink.Add(Text(kAnswerStatusText)); }

// Records 1.. joined, when they hold 1 to `limit` bytes.
std::optional<std::vector<std::uint8_t>> JoinRecords(ReplyRecordList records, std::size_t limit) {
    std::size_t total = 0;
    for (const auto record : records) {
        total += record.size();
        // Stops as soon as the running total passes the limit, before anything is copied.
        if (total > limit) return std::nullopt;
    }
    if (total == 0) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(total);
    for (const auto record : records) out.insert(out.end(), record.begin(), record.end());
    return out;
}

ServerStatus DecodeJoined(ReplyRecordList records, std::size_t limit, ServerStatus bad,
                          std::vector<std::uint8_t>& out) {
    // Any count verdict other than ServerOk is passed on; `bad` is returned only for joined
    // content that is empty or over `limit`.
    if (const ServerStatus verdict = CountVerdict(records); verdict != ServerOk) return verdict;
    auto joined = JoinRecords(AfterStatus(records), limit);
    if (!joined) return bad;
    out = std::move(*joined);
    return ServerOk;
}

}  // namespace

ServerStatus DecodeVersionInfoReply(ReplyRecordList records, VersionInfoReply& reply) {
    return DecodeRecordList(records, reply.pieces);
}

ServerStatus DecodeVersionListReply(ReplyRecordList records, VersionListReply& reply) {
    return DecodeRecordList(records, reply.versions);
}

ServerStatus DecodePartOneSizeReply(ReplyRecordList records, PartOneSizeReply& reply) {
    if (const ServerStatus verdict = CountVerdict(records); verdict != ServerOk) return verdict;
    std::array<std::uint8_t, 4> word{};
    const auto record = records[1];
    // Takes up to four bytes and pads a shorter record with zeros. A record {0x10, 0x00} reads as
    // 16; an empty record reads as 0 and so gives ServerEmptyPartOne. Bytes past the fourth are
    // ignored.
    std::copy_n(record.begin(), std::min(record.size(), word.size()), word.begin());
    const std::uint32_t size = ReadLittleEndian32(word);
    if (size == 0) return ServerEmptyPartOne;
    reply.size = size;
    return ServerOk;
}

ServerStatus DecodePartOneChunkReply(ReplyRecordList records, PartOneChunkReply& reply) {
    return DecodeRecordList(records, reply.records);
}

ServerStatus DecodePartTwoReply(ReplyRecordList records, PartTwoReply& reply) {
    if (const ServerStatus verdict = CountVerdict(records); verdict != ServerOk) return verdict;
    PartTwoLayout layout;
    if (!DecodePartTwoLayout(records[kLayoutRecordIndex], layout)) return ServerShortLayout;
    const std::size_t count = records.size();
    // `parameterRecord` indexes a record, so it must be below the count; `firstRecord` and
    // `endRecord` bound subspans and may equal it.
    if (layout.parameterRecord >= count || layout.firstRecord > count || layout.endRecord > count)
        return ServerLayoutOutside;
    const auto block = records[layout.parameterRecord];
    if (block.size() > kMaxParameterBlockBytes) return ServerBadParameterBlock;

    reply.recordZero = records[0];
    reply.layout = layout;
    reply.parameterBlock = block;
    // A `firstRecord` at or past `endRecord` gives an empty part two instead of a negative length.
    reply.partTwo = layout.firstRecord < layout.endRecord
                        ? records.subspan(layout.firstRecord, layout.endRecord - layout.firstRecord)
                        : ReplyRecordList{};
    // `endRecord` is at most the count, so this is empty when no records follow part two.
    reply.parameterPart = records.subspan(layout.endRecord);
    reply.records = records;
    return ServerOk;
}

ServerStatus DecodeManifestReply(ReplyRecordList records, ManifestReply& reply) {
    if (const ServerStatus verdict = CountVerdict(records); verdict != ServerOk) return verdict;
    auto joined = JoinManifestReply(AfterStatus(records));
    if (!joined) return ServerBadManifest;
    reply.signedManifest = std::move(*joined);
    return ServerOk;
}

ServerStatus DecodeCatalogueSnapshotReply(ReplyRecordList records, CatalogueSnapshotReply& reply) {
    return DecodeJoined(records, kMaxSignedCatalogueBytes, ServerBadSnapshot, reply.signedSnapshot);
}

ServerStatus DecodeReleaseKeyListReply(ReplyRecordList records, ReleaseKeyListReply& reply) {
    return DecodeJoined(records, kMaxSignedKeyListBytes, ServerBadKeyList, reply.signedKeyList);
}

void EncodeVersionInfoReply(ReplyRecordList pieces, CReplyRecordSink& sink) {
    AddStatus(sink);
    for (const auto piece : pieces) sink.Add(piece);
}

// A version list has the same layout as a version-info reply: the status record, then one record
// per version.
void EncodeVersionListReply(ReplyRecordList versions, CReplyRecordSink& sink) {
    EncodeVersionInfoReply(versions, sink);
}

void EncodePartOneSizeReply(std::uint32_t size, CReplyRecordSink& sink) {
    AddStatus(sink);
    // The word is a local, so it is handed over owned: a sink may keep spans to borrowed bytes
    // past this call.
    const auto word = LittleEndian32(size);
    sink.AddOwned(std::vector<std::uint8_t>(word.begin(), word.end()));
}

void EncodePartOneChunkReply(std::span<const std::uint8_t> chunk, std::size_t recordBytes, CReplyRecordSink& sink) {
    AddStatus(sink);
    sink.AddChopped(chunk, recordBytes);
}

void EncodePartTwoReply(const PartTwoContent& content, CReplyRecordSink& sink) {
    PartTwoLayout layout;
    layout.parameterRecord = kParameterBlockRecord;
    layout.firstRecord = kPartTwoReplyHeadRecords;
    // The layout numbers count records in the order they are added below: record zero, the layout,
    // the parameter block, part two from `firstRecord` to `endRecord`, then the parameter part up
    // to `recordCount`.
    layout.endRecord = static_cast<std::uint32_t>(layout.firstRecord + content.partTwo.size());
    layout.recordCount = static_cast<std::uint32_t>(layout.endRecord + content.parameterPart.size());
    const auto layoutRecord = EncodePartTwoLayout(layout);
    // There is no status record here; record zero comes from the content, and the decoder keeps it
    // as `recordZero`.
    sink.Add(content.recordZero);
    sink.AddOwned(std::vector<std::uint8_t>(layoutRecord.begin(), layoutRecord.end()));
    sink.Add(content.parameterBlock);
    sink.AddRecords(content.partTwo);
    sink.AddRecords(content.parameterPart);
}

void EncodeManifestReply(std::span<const std::uint8_t> signedManifest, CReplyRecordSink& sink) {
    AddStatus(sink);
    // After the status record, the borrowed signed bytes are chopped into records of
    // kManifestRecordBytes; DecodeManifestReply joins them again.
    sink.AddChopped(signedManifest, kManifestRecordBytes);
}

void EncodeCatalogueSnapshotReply(std::span<const std::uint8_t> signedSnapshot, CReplyRecordSink& sink) {
    // A snapshot uses the manifest reply's layout; DecodeCatalogueSnapshotReply joins the records
    // back under its own limit.
    EncodeManifestReply(signedSnapshot, sink);
}

void EncodeReleaseKeyListReply(std::span<const std::uint8_t> signedKeyList, CReplyRecordSink& sink) {
    EncodeManifestReply(signedKeyList, sink);
}

// A refusal is a single record, which CountVerdict reads back as ServerRefused; the text is built
// here, so it is added owned.
void EncodeRefusal(std::string_view reason, CReplyRecordSink& sink) {
    std::string text = "refused: ";
    text += reason;
    sink.AddOwned(std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace torvik
