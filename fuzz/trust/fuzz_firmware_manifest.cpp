// The signed manifest as a hostile server may send it: any bytes in any
// records must be refused or parse into a manifest that encodes back to
// exactly those bytes, and the check against a trusted key must not fail in
// any other way than saying no.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz/trust/SignedInput.h"
#include "trust/ManifestCheck.h"
#include "wire/update/FirmwareManifest.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace torvik;
    using namespace torvik::fuzz;
    if (size < 1) return 0;
    // First byte: the record size the bytes arrive in.
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    std::vector<std::span<const std::uint8_t>> records;
    AppendRecords(data[0], bytes, records);
    const auto joined = JoinManifestReply(records);
    Require(joined.has_value() == (!bytes.empty() && bytes.size() <= kMaxSignedManifestBytes));
    if (!joined) return 0;
    Require(std::equal(joined->begin(), joined->end(), bytes.begin(), bytes.end()));

    ManifestError error = ManifestError::None;
    const auto parsed = ParseSignedManifest(*joined, &error);
    Require(parsed.has_value() == (error == ManifestError::None));
    if (parsed) {
        const auto manifest = EncodeManifest(parsed->manifest);
        Require(EncodeSignedManifest(manifest, parsed->signature) == *joined);
        Require(parsed->manifest.partOneChunks.size() == PartOneChunkCount(parsed->manifest.partOneSize));
    }

    static const FirmwareTrust trust = TrustOnly(kVendorPoint);
    std::string mismatch;
    const auto checked = CheckSignedManifest(trust, *joined, VersionField{'V', '2', '.', '1', '0'}, mismatch);
    RequireYesOrNo(checked, mismatch, parsed.has_value());
    return 0;
}
