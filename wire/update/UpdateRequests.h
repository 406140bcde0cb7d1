#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "wire/update/RequestFieldSink.h"
#include "wire/update/UpdateIdentity.h"

namespace torvik {

// The requests the tool sends, one type per kind. A request is its fields:
// the code (0x0B 0x01 and the kind), the computer name, the tool version, the
// channel "ch", then the kind's own fields.

struct VersionInfoRequest {  // kind 0x04
    bool operator==(const VersionInfoRequest&) const = default;
};
struct VersionListRequest {  // kind 0x05, or 0x06 for the internal-test list
    bool internalTest = false;
    bool operator==(const VersionListRequest&) const = default;
};
struct PartOneSizeRequest {  // kind 0x03: the identity and two zero words
    UpdateIdentity identity;
    bool operator==(const PartOneSizeRequest&) const = default;
};
struct PartOneChunkRequest {  // kind 0x02: the identity and the chunk
    UpdateIdentity identity;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    bool operator==(const PartOneChunkRequest&) const = default;
};
struct PartTwoRequest {  // kind 0x07
    UpdateIdentity identity;
    bool operator==(const PartTwoRequest&) const = default;
};
struct ManifestRequest {  // kind 0x08, sent only by a build with a firmware key
    UpdateIdentity identity;
    bool operator==(const ManifestRequest&) const = default;
};

struct CatalogueSnapshotRequest {  // kind 0x09, sent only by a build with a firmware key
    bool operator==(const CatalogueSnapshotRequest&) const = default;
};
struct ReleaseKeyListRequest {  // kind 0x0A, sent only by a build with a root key
    bool operator==(const ReleaseKeyListRequest&) const = default;
};

using UpdateRequest = std::variant<VersionInfoRequest, VersionListRequest, PartOneSizeRequest, PartOneChunkRequest,
                                   PartTwoRequest, ManifestRequest, CatalogueSnapshotRequest, ReleaseKeyListRequest>;

std::uint8_t RequestKindOf(const UpdateRequest& request);

// Fields 1 and 2 of every request the tool sends, right after its code: the
// computer name as UTF-16LE (cut to a field's size) and the tool version.
void AddSenderFields(std::span<const std::uint8_t> computerName, CRequestFieldSink& sink);

// Gives `sink` all fields of a request in order, as the tool sends it: the
// code, the sender fields of `computerName`, the channel, the kind's own
// fields. Fields taken from the request are given as its own bytes.
void EncodeRequest(const VersionInfoRequest& request, std::span<const std::uint8_t> computerName,
                   CRequestFieldSink& sink);
void EncodeRequest(const VersionListRequest& request, std::span<const std::uint8_t> computerName,
                   CRequestFieldSink& sink);
void EncodeRequest(const PartOneSizeRequest& request, std::span<const std::uint8_t> computerName,
                   CRequestFieldSink& sink);
void EncodeRequest(const PartOneChunkRequest& request, std::span<const std::uint8_t> computerName,
                   CRequestFieldSink& sink);
void EncodeRequest(const PartTwoRequest& request, std::span<const std::uint8_t> computerName, CRequestFieldSink& sink);
void EncodeRequest(const ManifestRequest& request, std::span<const std::uint8_t> computerName, CRequestFieldSink& sink);
void EncodeRequest(const CatalogueSnapshotRequest& request, std::span<const std::uint8_t> computerName,
                   CRequestFieldSink& sink);
void EncodeRequest(const ReleaseKeyListRequest& request, std::span<const std::uint8_t> computerName,
                   CRequestFieldSink& sink);
void EncodeRequest(const UpdateRequest& request, std::span<const std::uint8_t> computerName, CRequestFieldSink& sink);

// A request as a server reads it from all its fields. A request that is not
// one of the tool's is refused: `refusal` says why (its text goes back to the
// tool in the refusal record), and `kind` is set when the refusal came after
// the code and the channel were read.
struct DecodedRequest {
    std::optional<UpdateRequest> request;
    std::optional<std::uint8_t> kind;
    std::string refusal;
};
DecodedRequest DecodeRequest(std::span<const std::vector<std::uint8_t>> fields);

}  // namespace torvik
