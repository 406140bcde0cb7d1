/*
 * Builds and parses the field lists of update requests. To encode, each request type's
 * EncodeRequest writes the shared head (code, sender fields, channel) through AddHead, then the
 * identity and chunk words where the kind has them; the variant overload dispatches through
 * Encoder, and KindOf gives each type its kind byte, so the code and the fields always agree. To
 * decode, DecodeRequest checks the head, then switches on the kind byte to helpers that check
 * field counts and sizes and copy the identity bytes. Any failure yields a DecodedRequest that
 * holds a refusal text and no request.
 */
#include "wire/update/UpdateRequests.h"

#include <algorithm>
#include <string_view>

#include "config/Version.h"
#include "wire/ByteOrder.h"
#include "wire/update/RequestFields.h"
#include "wire/update/RequestKinds.h"
#include "wire/update/ServerLimits.h"

namespace torvik {
namespace {

namespace field = request_field;

// The fields every request opens with.
void AddHead(std::uint8_t kind, std::span<const std::uint8_t> computerName, CRequestFieldSink& sink) {
    // The order here (code, computer name, tool version, channel) is the field order DecodeRequest
    // reads through the request_field indices, so changing it breaks decoding.
    sink.AddField(RequestCode(kind));
    AddSenderFields(computerName, sink);
    sink.AddField(kChannelField);
}

// Serial, firmware and selected version go in the order ReadIdentity reads them by field::kSerial,
// kFirmware and kVersion.
void AddIdentity(const UpdateIdentity& identity, CRequestFieldSink& sink) {
    sink.AddField(identity.serial);
    sink.AddField(identity.firmware);
    sink.AddField(identity.selectedVersion);
}

template <std::size_t N>
void Take(std::array<std::uint8_t, N>& to, const std::vector<std::uint8_t>& from) {
    // Copies the whole field into the array, so the field must hold at most N bytes; ReadIdentity
    // checks each size before calling this.
    std::copy(from.begin(), from.end(), to.begin());
}

// Kind is left empty for refusals made before the code was read.
DecodedRequest Refused(std::string reason, std::optional<std::uint8_t> kind = std::nullopt) {
    DecodedRequest decoded;
    decoded.kind = kind;
    decoded.refusal = std::move(reason);
    return decoded;
}

// The identity of a firmware request of `fieldCount` fields, or the refusal.
bool ReadIdentity(std::span<const std::vector<std::uint8_t>> fields, std::int32_t fieldCount, std::uint8_t kind,
                  UpdateIdentity& identity, DecodedRequest& refusal) {
    // The count must match exactly, so a firmware request with even one extra trailing field is
    // refused, with a text such as "9 fields".
    if (fields.size() != static_cast<std::size_t>(fieldCount)) {
        refusal = Refused(std::to_string(fields.size()) + " fields", kind);
        return false;
    }
    // Sizes are checked before any Take, because Take copies every byte of the field into a fixed
    // array.
    if (fields[field::kSerial].size() != kSerialFieldBytes || fields[field::kFirmware].size() != kFirmwareFieldBytes ||
        fields[field::kVersion].size() != kVersionFieldBytes) {
        refusal = Refused("identity fields of the wrong size", kind);
        return false;
    }
    Take(identity.serial, fields[field::kSerial]);
    Take(identity.firmware, fields[field::kFirmware]);
    Take(identity.selectedVersion, fields[field::kVersion]);
    return true;
}

template <class Request>
DecodedRequest IdentityOnly(std::span<const std::vector<std::uint8_t>> fields, std::uint8_t kind) {
    DecodedRequest decoded;
    Request request;
    // On failure ReadIdentity has already put the refusal, with its kind, into decoded.
    if (!ReadIdentity(fields, kFirmwareRequestFields, kind, request.identity, decoded)) return decoded;
    decoded.request = request;
    decoded.kind = kind;
    return decoded;
}

DecodedRequest PartOne(std::span<const std::vector<std::uint8_t>> fields, std::uint8_t kind) {
    DecodedRequest decoded;
    UpdateIdentity identity;
    // Both part-one kinds carry offset and length fields, so both are counted with
    // kPartOneRequestFields and both must have 4-byte words; for the size request their values are
    // never read.
    if (!ReadIdentity(fields, kPartOneRequestFields, kind, identity, decoded)) return decoded;
    if (fields[field::kOffset].size() != 4 || fields[field::kLength].size() != 4)
        return Refused("chunk fields of the wrong size", kind);
    decoded.kind = kind;
    if (kind == request_kind::kPartOneSize) {
        decoded.request = PartOneSizeRequest{identity};
    } else {
        // Each word is little-endian: offset bytes 00 10 00 00 give 4096.
        decoded.request = PartOneChunkRequest{identity, ReadLittleEndian32(fields[field::kOffset]),
                                              ReadLittleEndian32(fields[field::kLength])};
    }
    return decoded;
}

// One overload per variant alternative; std::visit in RequestKindOf needs them all, so a new
// request type needs an overload here. A version list request maps to the internal-test kind when
// internalTest is set, otherwise to the public list kind.
struct KindOf {
    std::uint8_t operator()(const VersionInfoRequest&) const { return request_kind::kVersionInfo; }
    std::uint8_t operator()(const VersionListRequest& r) const {
        return r.internalTest ? request_kind::kInternalTestVersionList : request_kind::kVersionList;
    }
    std::uint8_t operator()(const PartOneSizeRequest&) const { return request_kind::kPartOneSize; }
    std::uint8_t operator()(const PartOneChunkRequest&) const { return request_kind::kPartOneChunk; }
    std::uint8_t operator()(const PartTwoRequest&) const { return request_kind::kPartTwo; }
    std::uint8_t operator()(const ManifestRequest&) const { return request_kind::kFirmwareManifest; }
    std::uint8_t operator()(const CatalogueSnapshotRequest&) const { return request_kind::kCatalogueSnapshot; }
    std::uint8_t operator()(const ReleaseKeyListRequest&) const { return request_kind::kReleaseKeyList; }
};

// The template is instantiated for each alternative and calls the typed EncodeRequest overload,
// which overload resolution prefers over the variant overload.
struct Encoder {
    std::span<const std::uint8_t> computerName;
    CRequestFieldSink& sink;

    template <class Request>
    void operator()(const Request& request) const {
        EncodeRequest(request, computerName, sink);
    }
};

}  // namespace

std::uint8_t RequestKindOf(const UpdateRequest& request) { return std::visit(KindOf{}, request); }

// The name's bytes are passed on as given, with no conversion here.
void AddSenderFields(std::span<const std::uint8_t> computerName, CRequestFieldSink& sink) {
    // A name longer than a field (Linux allows 64 characters) is cut to the
    // whole UTF-16 units that fit.
    sink.AddField(computerName.first(std::min(computerName.size(), static_cast<std::size_t>(kMaxFieldBytes))));
    sink.AddField(kToolVersionUtf16Le);
}

void EncodeRequest(const VersionInfoRequest& request, std::span<const std::uint8_t> computerName,
                   CRequestFieldSink& sink) {
    // Version info, catalogue snapshot and release-key list requests have no fields of their own:
    // the head is the whole request.
    AddHead(KindOf{}(request), computerName, sink);
}

void EncodeRequest(const VersionListRequest& request, std::span<const std::uint8_t> computerName,
                   CRequestFieldSink& sink) {
    AddHead(KindOf{}(request), computerName, sink);
}

void EncodeRequest(const PartOneSizeRequest& request, std::span<const std::uint8_t> computerName,
                   CRequestFieldSink& sink) {
    AddHead(KindOf{}(request), computerName, sink);
    AddIdentity(request.identity, sink);
    // No chunk yet: two zero words where the chunk request has its own.
    sink.AddField(LittleEndian32(0));
    sink.AddField(LittleEndian32(0));
}

void EncodeRequest(const PartOneChunkRequest& request, std::span<const std::uint8_t> computerName,
                   CRequestFieldSink& sink) {
    AddHead(KindOf{}(request), computerName, sink);
    AddIdentity(request.identity, sink);
    // Offset then length, the order PartOne reads them back through field::kOffset and
    // field::kLength.
    sink.AddField(LittleEndian32(request.offset));
    sink.AddField(LittleEndian32(request.length));
}

void EncodeRequest(const PartTwoRequest& request, std::span<const std::uint8_t> computerName, CRequestFieldSink& sink) {
    AddHead(KindOf{}(request), computerName, sink);
    AddIdentity(request.identity, sink);
}

void EncodeRequest(const ManifestRequest& request, std::span<const std::uint8_t> computerName,
                   CRequestFieldSink& sink) {
    AddHead(KindOf{}(request), computerName, sink);
    AddIdentity(request.identity, sink);
}

void EncodeRequest(const CatalogueSnapshotRequest& request, std::span<const std::uint8_t> computerName,
                   CRequestFieldSink& sink) {
    AddHead(KindOf{}(request), computerName, sink);
}

void EncodeRequest(const ReleaseKeyListRequest& request, std::span<const std::uint8_t> computerName,
                   CRequestFieldSink& sink) {
    AddHead(KindOf{}(request), computerName, sink);
}

void EncodeRequest(const UpdateRequest& request, std::span<const std::uint8_t> computerName, CRequestFieldSink& sink) {
    std::visit(Encoder{computerName, sink}, request);
}

DecodedRequest DecodeRequest(std::span<const std::vector<std::uint8_t>> fields) {
    // The code and the channel can only be read when there are more than field::kChannel fields; a
    // shorter request is refused without a kind.
    if (fields.size() <= static_cast<std::size_t>(field::kChannel))
        return Refused(std::to_string(fields.size()) + " fields");
    const std::vector<std::uint8_t>& code = fields[field::kCode];
    // The code must be exactly 3 bytes; its first two must match the prefix, and its third is the
    // kind.
    if (code.size() != 3 || code[0] != kRequestCodePrefix[0] || code[1] != kRequestCodePrefix[1])
        return Refused("bad request code");
    const auto& channel = fields[field::kChannel];
    // Compared byte for byte and by length, so a channel field with extra bytes is refused too.
    if (!std::equal(channel.begin(), channel.end(), kChannelField.begin(), kChannelField.end()))
        return Refused("field 3 is not \"ch\"");

    const std::uint8_t kind = code[2];
    DecodedRequest decoded;
    // The kind is set before the switch for the kinds that return decoded directly; the helpers
    // set it themselves.
    decoded.kind = kind;
    switch (kind) {
        case request_kind::kPartOneChunk:
        case request_kind::kPartOneSize:
            return PartOne(fields, kind);
        // Fields after the channel are not examined for this kind, nor for the catalogue and
        // key-list kinds.
        case request_kind::kVersionInfo:
            decoded.request = VersionInfoRequest{};
            return decoded;
        case request_kind::kVersionList:
        case request_kind::kInternalTestVersionList:
            decoded.request = VersionListRequest{kind == request_kind::kInternalTestVersionList};
            return decoded;
        case request_kind::kPartTwo:
            return IdentityOnly<PartTwoRequest>(fields, kind);
        case request_kind::kFirmwareManifest:
            return IdentityOnly<ManifestRequest>(fields, kind);
        case request_kind::kCatalogueSnapshot:
            decoded.request = CatalogueSnapshotRequest{};
            return decoded;
        case request_kind::kReleaseKeyList:
            decoded.request = ReleaseKeyListRequest{};
            return decoded;
        // The kind is kept on the refusal, since the code and the channel were read.
        default:
            return Refused("unknown kind", kind);
    }
}

}  // namespace torvik
