#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "wire/update/PartTwoLayoutRecord.h"
#include "wire/update/ReplyRecordSink.h"
#include "wire/update/ServerStatus.h"

namespace torvik {

// The replies to the tool's requests, one type per shape. A decoder reads the
// records of one accepted reply, record 0 first, and borrows from them; an
// encoder gives a server's sink the records in the same order. Record 0 of an
// answer is a status text the tool never reads; a server refuses a request
// with a reply of that one record.
//
// Every decoder first judges the record count: none (a count of 0 or less) is
// ServerNoRecords, exactly one ServerRefused; the reply is then left alone.

using ReplyRecordList = std::span<const std::span<const std::uint8_t>>;

inline constexpr std::string_view kAnswerStatusText = "OK";

// Kind 0x04: pieces of the latest-version text, joined in order with nothing
// between them.
struct VersionInfoReply {
    ReplyRecordList pieces;
};
// Kinds 0x05 and 0x06: one version name per record, in list order.
struct VersionListReply {
    ReplyRecordList versions;
};
// Kind 0x03: record 1 begins with the size of part one, a little-endian word;
// a shorter record reads as if padded with zero bytes.
struct PartOneSizeReply {
    std::uint32_t size = 0;
};
// Kind 0x02: the records of one chunk of part one, in writing order.
struct PartOneChunkReply {
    ReplyRecordList records;
};
// Kind 0x07: record 0 (only its length counts), the layout record, the
// parameter block, the records of part two and of the parameter part.
struct PartTwoReply {
    std::span<const std::uint8_t> recordZero;
    PartTwoLayout layout;
    std::span<const std::uint8_t> parameterBlock;
    ReplyRecordList partTwo;        // firstRecord .. endRecord-1; none when firstRecord >= endRecord
    ReplyRecordList parameterPart;  // endRecord .. the last record
    ReplyRecordList records;        // the whole reply, for its digests

    // A short record 0 asks for the chosen version to be written into the
    // interface after part two.
    bool WritesVersion() const { return recordZero.size() < kVersionWritingRecordZeroBytes; }
};
// Kind 0x08: the signed manifest, in records of at most kManifestRecordBytes.
struct ManifestReply {
    std::vector<std::uint8_t> signedManifest;
};

ServerStatus DecodeVersionInfoReply(ReplyRecordList records, VersionInfoReply& reply);
ServerStatus DecodeVersionListReply(ReplyRecordList records, VersionListReply& reply);
// ServerEmptyPartOne for a size of 0.
ServerStatus DecodePartOneSizeReply(ReplyRecordList records, PartOneSizeReply& reply);
ServerStatus DecodePartOneChunkReply(ReplyRecordList records, PartOneChunkReply& reply);
// ServerShortLayout when the layout record is shorter than 16 bytes,
// ServerLayoutOutside when it names a record the reply does not hold (the
// parameter block must be one of them, neither part may reach past the last),
// ServerBadParameterBlock when the parameter block is longer than
// kMaxParameterBlockBytes.
ServerStatus DecodePartTwoReply(ReplyRecordList records, PartTwoReply& reply);
// ServerBadManifest when records 1.. hold no bytes or more than a signed
// manifest can have (judged before anything is allocated).
ServerStatus DecodeManifestReply(ReplyRecordList records, ManifestReply& reply);
// Kind 0x09: the signed catalogue snapshot, and kind 0x0A: the signed
// release-key list, each in records of at most kManifestRecordBytes.
// ServerBadSnapshot / ServerBadKeyList when records 1.. hold no bytes or more
// than kMaxSignedCatalogueBytes / kMaxSignedKeyListBytes (judged before
// anything is allocated); the bytes are left to their parsers.
struct CatalogueSnapshotReply {
    std::vector<std::uint8_t> signedSnapshot;
};
struct ReleaseKeyListReply {
    std::vector<std::uint8_t> signedKeyList;
};
ServerStatus DecodeCatalogueSnapshotReply(ReplyRecordList records, CatalogueSnapshotReply& reply);
ServerStatus DecodeReleaseKeyListReply(ReplyRecordList records, ReleaseKeyListReply& reply);

// A server's side. Each answer begins with the status record.
void EncodeVersionInfoReply(ReplyRecordList pieces, CReplyRecordSink& sink);
void EncodeVersionListReply(ReplyRecordList versions, CReplyRecordSink& sink);
void EncodePartOneSizeReply(std::uint32_t size, CReplyRecordSink& sink);
// The chunk's bytes as records of `recordBytes`, the last one shorter.
void EncodePartOneChunkReply(std::span<const std::uint8_t> chunk, std::size_t recordBytes, CReplyRecordSink& sink);
// The layout follows from the parts: record 0, the layout and the parameter
// block, then part two, then the parameter part.
inline constexpr std::uint32_t kParameterBlockRecord = 2;
inline constexpr std::uint32_t kPartTwoReplyHeadRecords = 3;
struct PartTwoContent {
    std::span<const std::uint8_t> recordZero;
    std::span<const std::uint8_t> parameterBlock;
    std::span<const std::vector<std::uint8_t>> partTwo;
    std::span<const std::vector<std::uint8_t>> parameterPart;
};
void EncodePartTwoReply(const PartTwoContent& content, CReplyRecordSink& sink);
void EncodeManifestReply(std::span<const std::uint8_t> signedManifest, CReplyRecordSink& sink);
void EncodeCatalogueSnapshotReply(std::span<const std::uint8_t> signedSnapshot, CReplyRecordSink& sink);
void EncodeReleaseKeyListReply(std::span<const std::uint8_t> signedKeyList, CReplyRecordSink& sink);
// A refusal: one record, "refused: " and the reason.
void EncodeRefusal(std::string_view reason, CReplyRecordSink& sink);

}  // namespace torvik
