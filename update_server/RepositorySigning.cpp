#include "update_server/RepositorySigning.h"

#include <algorithm>

#include "config/Version.h"
#include "trust/ManifestCheck.h"
#include "trust/PartDigests.h"
#include "update_server/ReplyBuilder.h"
#include "wire/update/PartTwoLayoutRecord.h"
#include "wire/update/RequestFields.h"
#include "wire/update/UpdateRequests.h"

namespace torvik {
namespace {

VersionField FieldOf(const std::string& name) {
    VersionField field{};
    name.copy(reinterpret_cast<char*>(field.data()), field.size());
    return field;
}

// The fields of a firmware request as the tool's request record sends them:
// the code, a computer name and the tool version, then the encoder's rest.
class CToolRequestFields final : public CRequestFieldSink {
public:
    void AddField(std::span<const std::uint8_t> bytes) override {
        request.fields.emplace_back(bytes.begin(), bytes.end());
        if (request.fields.size() != request_field::kComputerName) return;
        request.fields.push_back(Bytes{'S', 0});
        request.fields.emplace_back(kToolVersionUtf16Le.begin(), kToolVersionUtf16Le.end());
    }

    ParsedRequest request;
};

// A request of `kind` for `version` as the tool would send it, with `words`
// after the identity (a part-one chunk's offset and length).
ParsedRequest ToolRequest(const FirmwareRepository& repository, const FirmwareVersion& version, std::uint8_t kind,
                          std::span<const std::uint32_t> words = {}) {
    const std::string serial = repository.serials.empty() ? "SIGNER" : repository.serials.front();
    UpdateIdentity identity;
    serial.copy(reinterpret_cast<char*>(identity.serial.data()), identity.serial.size());
    std::string_view("V0.00").copy(reinterpret_cast<char*>(identity.firmware.data()), identity.firmware.size());
    identity.selectedVersion = FieldOf(version.name);
    CToolRequestFields fields;
    EncodeFirmwareRequest(kind, identity, words, fields);
    return std::move(fields.request);
}

auto RecordsOf(const std::vector<Bytes>& records) {
    return [&records](std::uint32_t index) {
        return index < records.size() ? std::span<const std::uint8_t>(records[index]) : std::span<const std::uint8_t>();
    };
}

}  // namespace

std::optional<FirmwareManifest> DescribeVersion(const FirmwareRepository& repository, const FirmwareVersion& version,
                                                const KeyId& keyId) {
    FirmwareManifest manifest;
    manifest.keyId = keyId;
    manifest.version = FieldOf(version.name);
    manifest.partOneSize = static_cast<std::uint32_t>(version.partOne.size());

    for (std::uint32_t chunk = 0; chunk < PartOneChunkCount(manifest.partOneSize); ++chunk) {
        const std::uint32_t offset = chunk * kPartOneChunkBytes;
        const std::uint32_t length = std::min(kPartOneChunkBytes, manifest.partOneSize - offset);
        const std::uint32_t words[] = {offset, length};
        const Answer answer =
            AnswerRequest(repository, ToolRequest(repository, version, request_kind::kPartOneChunk, words));
        if (!answer.ok) return std::nullopt;
        const auto digest =
            PartOneChunkDigest(RecordsOf(answer.records), static_cast<std::uint32_t>(answer.records.size()));
        if (!digest) return std::nullopt;
        manifest.partOneChunks.push_back(*digest);
    }

    const Answer partTwo = AnswerRequest(repository, ToolRequest(repository, version, request_kind::kPartTwo));
    PartTwoLayout layout;
    if (!partTwo.ok || partTwo.records.size() <= kLayoutRecordIndex ||
        !DecodePartTwoLayout(partTwo.records[kLayoutRecordIndex], layout)) {
        return std::nullopt;
    }
    const PartTwoRecordSets sets{static_cast<std::uint32_t>(partTwo.records.size()), layout.parameterRecord,
                                 layout.firstRecord, layout.endRecord};
    const auto partTwoDigest = PartTwoDigest(RecordsOf(partTwo.records), sets);
    const auto parameterDigest = ParameterPartDigest(RecordsOf(partTwo.records), sets);
    if (!partTwoDigest || !parameterDigest) return std::nullopt;
    manifest.partTwo = *partTwoDigest;
    manifest.parameters = *parameterDigest;
    return manifest;
}

std::vector<std::string> CheckSignatures(const FirmwareRepository& repository, const FirmwareTrust& trust) {
    std::vector<std::string> problems;
    for (const FirmwareVersion& version : repository.firmware) {
        const std::string name = "version " + version.name;
        if (version.signedManifest.empty()) {
            problems.push_back(name + " is not signed (no " + kSignedManifestFile + ")");
            continue;
        }
        std::string mismatch;
        const auto manifest = CheckSignedManifest(trust, version.signedManifest, FieldOf(version.name), mismatch);
        if (!manifest) {
            problems.push_back(name + ": signed manifest refused (" + mismatch + ")");
            continue;
        }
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
