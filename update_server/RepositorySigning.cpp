/*
 * Derives what this server actually serves for a firmware version by encoding the requests the
 * tool would send, answering them with the server's own AnswerRequest, decoding the replies and
 * hashing them. The resulting manifest is compared with each version's signed manifest. The order
 * is: CheckSignatures, then CheckSignedManifest, then DescribeVersion, then Served for each
 * part-one chunk and for part two, each followed by decoding and a digest.
 */
#include "update_server/RepositorySigning.h"

#include <optional>
#include <string_view>

#include "trust/ManifestCheck.h"
#include "trust/PartDigests.h"
#include "update_server/ReplyBuilder.h"
#include "wire/update/PartOneChunks.h"
#include "wire/update/UpdateReplies.h"
#include "wire/update/UpdateRequests.h"

namespace torvik {
namespace {

VersionField FieldOf(const std::string& name) {
    VersionField field{};
    // Copies at most the field's size in characters into a zeroed field. Longer names are cut, and
    // shorter ones are padded with zeros.
    name.copy(reinterpret_cast<char*>(field.data()), field.size());
    return field;
}

// The fields of a request as the tool lays them down.
class CFieldList final : public CRequestFieldSink {
public:
    // Each field is copied, so the parsed request owns its bytes. The resume offset and key keep
    // their zero defaults.
    void AddField(std::span<const std::uint8_t> bytes) override {
        request.fields.emplace_back(bytes.begin(), bytes.end());
    }

    ParsedRequest request;
};

// The identity of an interface asking for `version`.
UpdateIdentity IdentityFor(const FirmwareRepository& repository, const FirmwareVersion& version) {
    // Uses the first listed serial. When no serial is listed, it uses "SIGNER".
    const std::string serial = repository.serials.empty() ? "SIGNER" : repository.serials.front();
    UpdateIdentity identity;
    serial.copy(reinterpret_cast<char*>(identity.serial.data()), identity.serial.size());
    std::string_view("V0.00").copy(reinterpret_cast<char*>(identity.firmware.data()), identity.firmware.size());
    identity.selectedVersion = FieldOf(version.name);
    return identity;
}

// The records this server answers `request` with, as the tool would send it;
// nothing when it refuses.
template <class Request>
std::optional<std::vector<Bytes>> Served(const FirmwareRepository& repository, const Request& request) {
    // The requester name handed to the encoder: 'S' followed by a terminating zero.
    static constexpr std::uint8_t kSignerName[] = {'S', 0};
    CFieldList fields;
    EncodeRequest(request, kSignerName, fields);
    Answer answer = AnswerRequest(repository, fields.request);
    // A refused request gives nothing, whatever reason record was built.
    if (!answer.ok) return std::nullopt;
    return std::move(answer.records);
}

// The records as a decoder reads them.
std::vector<std::span<const std::uint8_t>> RecordList(const std::vector<Bytes>& records) {
    // The spans borrow from `records`, which must stay alive while they are read.
    return {records.begin(), records.end()};
}

}  // namespace

std::optional<FirmwareManifest> DescribeVersion(const FirmwareRepository& repository, const FirmwareVersion& version,
                                                const KeyId& keyId) {
    FirmwareManifest manifest;
    manifest.keyId = keyId;
    manifest.version = FieldOf(version.name);
    manifest.partOneSize = static_cast<std::uint32_t>(version.partOne.size());

    const UpdateIdentity identity = IdentityFor(repository, version);
    // Asks for chunks 0, 1, 2 and so on until PartOneChunkAt has none for the index. The digests
    // are therefore appended in chunk order.
    for (std::uint32_t index = 0;; ++index) {
        const std::optional<PartOneChunk> chunk = PartOneChunkAt(manifest.partOneSize, index);
        if (!chunk) break;
        const auto served = Served(repository, PartOneChunkRequest{identity, chunk->offset, chunk->length});
        // A refusal, a reply that fails to decode, or a missing digest makes the whole description
        // fail.
        if (!served) return std::nullopt;
        const auto records = RecordList(*served);
        PartOneChunkReply reply;
        if (DecodePartOneChunkReply(records, reply) != ServerOk) return std::nullopt;
        const auto digest = PartOneChunkDigest(reply);
        if (!digest) return std::nullopt;
        manifest.partOneChunks.push_back(*digest);
    }

    // One part-two reply yields both the part-two digest and the parameter digest.
    const auto served = Served(repository, PartTwoRequest{identity});
    if (!served) return std::nullopt;
    const auto records = RecordList(*served);
    PartTwoReply partTwo;
    if (DecodePartTwoReply(records, partTwo) != ServerOk) return std::nullopt;
    const auto partTwoDigest = PartTwoDigest(partTwo);
    const auto parameterDigest = ParameterPartDigest(partTwo);
    if (!partTwoDigest || !parameterDigest) return std::nullopt;
    manifest.partTwo = *partTwoDigest;
    manifest.parameters = *parameterDigest;
    return manifest;
}

std::vector<std::string> CheckSignatures(const FirmwareRepository& repository, const FirmwareTrust& trust) {
    std::vector<std::string> problems;
    for (const FirmwareVersion& version : repository.firmware) {
        const std::string name = "version " + version.name;
        // A version with no signed manifest gets one problem line and is not checked further.
        if (version.signedManifest.empty()) {
            problems.push_back(name + " is not signed (no " + kSignedManifestFile + ")");
            continue;
        }
        std::string mismatch;
        // The expected version field is passed in. On refusal, `mismatch` receives the reason.
        const auto manifest = CheckSignedManifest(trust, version.signedManifest, FieldOf(version.name), mismatch);
        if (!manifest) {
            problems.push_back(name + ": signed manifest refused (" + mismatch + ")");
            continue;
        }
        // Describes the served version under the key named by the signed manifest.
        const auto served = DescribeVersion(repository, version, manifest->keyId);
        if (!served) {
            problems.push_back(name + ": cannot be described");
        } else if (served->partOneSize != manifest->partOneSize || served->partOneChunks != manifest->partOneChunks) {
            problems.push_back(name + ": part one does not match its manifest");
        } else if (served->partTwo != manifest->partTwo) {
            problems.push_back(name + ": part two does not match its manifest");
        } else if (served->parameters != manifest->parameters) {
            problems.push_back(name + ": parameter part does not match its manifest");
        }
    }
    return problems;
}

}  // namespace torvik
