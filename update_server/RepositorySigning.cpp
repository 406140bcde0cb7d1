#include "update_server/RepositorySigning.h"

#include <algorithm>

#include "trust/ManifestCheck.h"
#include "trust/PartDigests.h"
#include "update_server/ReplyBuilder.h"
#include "wire/ByteOrder.h"

namespace torvik {
namespace {

template <std::size_t N>
Bytes Padded(std::string_view text) {
    Bytes field(N, 0);
    std::copy_n(text.begin(), std::min(N, text.size()), field.begin());
    return field;
}

VersionField FieldOf(const std::string& name) {
    VersionField field{};
    name.copy(reinterpret_cast<char*>(field.data()), field.size());
    return field;
}

// A request of `kind` for `version` as the tool would send it.
ParsedRequest ToolRequest(const FirmwareRepository& repository, const FirmwareVersion& version, std::uint8_t kind) {
    const std::string serial = repository.serials.empty() ? "SIGNER" : repository.serials.front();
    const auto code = RequestCode(kind);
    ParsedRequest request;
    request.fields = {Bytes(code.begin(), code.end()),
                      Bytes{'S', 0},
                      Bytes{'1', 0, '.', 0, '1', 0, '.', 0, '6', 0},
                      Bytes(kChannelField.begin(), kChannelField.end()),
                      Padded<10>(serial),
                      Padded<5>("V0.00"),
                      Padded<5>(version.name)};
    return request;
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

    ParsedRequest chunkRequest = ToolRequest(repository, version, request_kind::kPartOneChunk);
    chunkRequest.fields.resize(9);
    for (std::uint32_t chunk = 0; chunk < PartOneChunkCount(manifest.partOneSize); ++chunk) {
        const std::uint32_t offset = chunk * kPartOneChunkBytes;
        const std::uint32_t length = std::min(kPartOneChunkBytes, manifest.partOneSize - offset);
        chunkRequest.fields[7] = Bytes(4);
        chunkRequest.fields[8] = Bytes(4);
        WriteLittleEndian32(chunkRequest.fields[7], 0, offset);
        WriteLittleEndian32(chunkRequest.fields[8], 0, length);
        const Answer answer = AnswerRequest(repository, chunkRequest);
        if (!answer.ok) return std::nullopt;
        const auto digest =
            PartOneChunkDigest(RecordsOf(answer.records), static_cast<std::uint32_t>(answer.records.size()));
        if (!digest) return std::nullopt;
        manifest.partOneChunks.push_back(*digest);
    }

    const Answer partTwo = AnswerRequest(repository, ToolRequest(repository, version, request_kind::kPartTwo));
    if (!partTwo.ok || partTwo.records.size() < 2 || partTwo.records[1].size() < 12) return std::nullopt;
    const Bytes& layout = partTwo.records[1];
    const PartTwoRecordSets sets{static_cast<std::uint32_t>(partTwo.records.size()), ReadLittleEndian32(layout, 0),
                                 ReadLittleEndian32(layout, 4), ReadLittleEndian32(layout, 8)};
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
