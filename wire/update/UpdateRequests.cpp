#include "wire/update/UpdateRequests.h"

#include <string_view>

#include "wire/ByteOrder.h"
#include "wire/update/RequestFields.h"
#include "wire/update/RequestKinds.h"

namespace torvik {
namespace {

namespace field = request_field;

void AddHead(CRequestFieldSink& sink, std::uint8_t kind) {
    sink.AddField(RequestCode(kind));
    sink.AddField(kChannelField);
}

template <std::size_t N>
void Take(std::array<std::uint8_t, N>& to, const std::vector<std::uint8_t>& from) {
    std::copy(from.begin(), from.end(), to.begin());
}

DecodedRequest Refused(std::string reason, std::optional<std::uint8_t> kind = std::nullopt) {
    DecodedRequest decoded;
    decoded.kind = kind;
    decoded.refusal = std::move(reason);
    return decoded;
}

// The identity of a firmware request of `fieldCount` fields, or the refusal.
bool ReadIdentity(std::span<const std::vector<std::uint8_t>> fields, std::int32_t fieldCount, std::uint8_t kind,
                  UpdateIdentity& identity, DecodedRequest& refusal) {
    if (fields.size() != static_cast<std::size_t>(fieldCount)) {
        refusal = Refused(std::to_string(fields.size()) + " fields", kind);
        return false;
    }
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
    if (!ReadIdentity(fields, kFirmwareRequestFields, kind, request.identity, decoded)) return decoded;
    decoded.request = request;
    decoded.kind = kind;
    return decoded;
}

DecodedRequest PartOne(std::span<const std::vector<std::uint8_t>> fields, std::uint8_t kind) {
    DecodedRequest decoded;
    UpdateIdentity identity;
    if (!ReadIdentity(fields, kPartOneRequestFields, kind, identity, decoded)) return decoded;
    if (fields[field::kOffset].size() != 4 || fields[field::kLength].size() != 4)
        return Refused("chunk fields of the wrong size", kind);
    decoded.kind = kind;
    if (kind == request_kind::kPartOneSize) {
        decoded.request = PartOneSizeRequest{identity};
    } else {
        decoded.request = PartOneChunkRequest{identity, ReadLittleEndian32(fields[field::kOffset]),
                                              ReadLittleEndian32(fields[field::kLength])};
    }
    return decoded;
}

struct KindOf {
    std::uint8_t operator()(const VersionInfoRequest&) const { return request_kind::kVersionInfo; }
    std::uint8_t operator()(const VersionListRequest& r) const {
        return r.internalTest ? request_kind::kInternalTestVersionList : request_kind::kVersionList;
    }
    std::uint8_t operator()(const PartOneSizeRequest&) const { return request_kind::kPartOneSize; }
    std::uint8_t operator()(const PartOneChunkRequest&) const { return request_kind::kPartOneChunk; }
    std::uint8_t operator()(const PartTwoRequest&) const { return request_kind::kPartTwo; }
    std::uint8_t operator()(const ManifestRequest&) const { return request_kind::kFirmwareManifest; }
};

struct Encoder {
    CRequestFieldSink& sink;

    void operator()(const VersionInfoRequest& r) const { AddHead(sink, KindOf{}(r)); }
    void operator()(const VersionListRequest& r) const { AddHead(sink, KindOf{}(r)); }
    void operator()(const PartOneSizeRequest& r) const {
        const std::uint32_t noChunk[] = {0, 0};
        EncodeFirmwareRequest(KindOf{}(r), r.identity, noChunk, sink);
    }
    void operator()(const PartOneChunkRequest& r) const {
        const std::uint32_t chunk[] = {r.offset, r.length};
        EncodeFirmwareRequest(KindOf{}(r), r.identity, chunk, sink);
    }
    void operator()(const PartTwoRequest& r) const { EncodeFirmwareRequest(KindOf{}(r), r.identity, {}, sink); }
    void operator()(const ManifestRequest& r) const { EncodeFirmwareRequest(KindOf{}(r), r.identity, {}, sink); }
};

}  // namespace

std::uint8_t RequestKindOf(const UpdateRequest& request) { return std::visit(KindOf{}, request); }

void EncodeRequest(const UpdateRequest& request, CRequestFieldSink& sink) { std::visit(Encoder{sink}, request); }

void EncodeFirmwareRequest(std::uint8_t kind, const UpdateIdentity& identity, std::span<const std::uint32_t> words,
                           CRequestFieldSink& sink) {
    AddHead(sink, kind);
    sink.AddField(identity.serial);
    sink.AddField(identity.firmware);
    sink.AddField(identity.selectedVersion);
    for (const std::uint32_t word : words) sink.AddField(LittleEndian32(word));
}

DecodedRequest DecodeRequest(std::span<const std::vector<std::uint8_t>> fields) {
    if (fields.size() <= static_cast<std::size_t>(field::kChannel))
        return Refused(std::to_string(fields.size()) + " fields");
    const std::vector<std::uint8_t>& code = fields[field::kCode];
    if (code.size() != 3 || code[0] != kRequestCodePrefix[0] || code[1] != kRequestCodePrefix[1])
        return Refused("bad request code");
    const auto& channel = fields[field::kChannel];
    if (!std::equal(channel.begin(), channel.end(), kChannelField.begin(), kChannelField.end()))
        return Refused("field 3 is not \"ch\"");

    const std::uint8_t kind = code[2];
    DecodedRequest decoded;
    decoded.kind = kind;
    switch (kind) {
        case request_kind::kPartOneChunk:
        case request_kind::kPartOneSize:
            return PartOne(fields, kind);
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
        default:
            return Refused("unknown kind", kind);
    }
}

}  // namespace torvik
