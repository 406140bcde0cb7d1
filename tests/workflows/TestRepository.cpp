/*
 * Makes up firmware versions and repositories for tests. Each image is a byte pattern from a seed,
 * and the parts of one version use seed, seed + 1, seed + 2 and seed + 3, so the parts are filled
 * differently.
 */
#include "tests/workflows/TestRepository.h"

namespace torvik::test {
namespace {

Bytes Pattern(std::size_t size, std::uint32_t seed) {
    Bytes bytes(size);
    // The seed is mixed once before the loop; each byte then takes bits 16 to 23 of the state
    // after one linear congruential step, so the same size and seed always give the same bytes.
    std::uint32_t state = seed * 2654435761u + 12345u;
    for (auto& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<std::uint8_t>(state >> 16);
    }
    return bytes;
}

}  // namespace

FirmwareVersion MakeVersion(const VersionShape& shape, std::uint32_t seed) {
    FirmwareVersion version;
    version.name = shape.name;
    version.partOne = Pattern(shape.partOneBytes, seed);
    // Every record full but the last, which is a little short.
    if (shape.partTwoRecords > 0) {
        // The bytes fall 100 short of the record count times kFirmwareRecordBytes; with 4 records
        // that is 4 * kFirmwareRecordBytes - 100.
        version.partTwoRecords = SplitIntoRecords(Pattern(shape.partTwoRecords * kFirmwareRecordBytes - 100, seed + 1));
    }
    version.parameterBlock = Pattern(shape.parameterBlockBytes, seed + 2);
    if (shape.parameterRecords > 0) {
        // Here the last record falls 7 bytes short.
        version.parameterRecords =
            SplitIntoRecords(Pattern(shape.parameterRecords * kFirmwareRecordBytes - 7, seed + 3));
    }
    // Record zero is a run of 0x5A bytes, empty with the default shape.
    version.recordZero = Bytes(shape.recordZeroBytes, 0x5A);
    return version;
}

std::shared_ptr<const FirmwareRepository> MakeRepository(std::vector<FirmwareVersion> versions, std::string info) {
    auto repository = std::make_shared<FirmwareRepository>();
    repository->info = Bytes(info.begin(), info.end());
    // The offered names follow the vector's order.
    for (const auto& version : versions) repository->versions.push_back(version.name);
    repository->firmware = std::move(versions);
    return repository;
}

Bytes Joined(const std::vector<Bytes>& records) {
    Bytes all;
    for (const auto& record : records) all.insert(all.end(), record.begin(), record.end());
    return all;
}

// No terminating zero is added.
Bytes Text(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace torvik::test
