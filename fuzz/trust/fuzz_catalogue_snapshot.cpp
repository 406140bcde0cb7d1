// The signed catalogue snapshot as a hostile server may send it (kind 0x09):
// any bytes in any records must be refused or parse into a snapshot that
// encodes back to exactly those bytes and keeps the rules between its lists
// and its entries; the check against a trusted key only ever says yes or no.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "trust/FirmwareTrust.h"
#include "trust/SignedLists.h"
#include "wire/update/CatalogueSnapshot.h"
#include "wire/update/UpdateReplies.h"

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

// The test vendor key (tests/keys), so that seeds signed by it reach the
// signature check.
constexpr torvik::P256Point kVendorPoint{0x04, 0x92, 0xa5, 0xcf, 0x93, 0x51, 0xf4, 0x70, 0xd0, 0xe5, 0xe8, 0xb1, 0x1a,
                                         0x5e, 0x2f, 0xb7, 0x29, 0xba, 0xbc, 0x93, 0x67, 0xee, 0x3d, 0x5c, 0x5b, 0x97,
                                         0x59, 0x8e, 0x0a, 0xfb, 0xec, 0x81, 0x76, 0x4a, 0xdd, 0x20, 0xba, 0xb5, 0xe8,
                                         0x5e, 0x64, 0x42, 0xd7, 0xc8, 0xd1, 0x96, 0x96, 0xa2, 0x7e, 0xc3, 0xf6, 0xb0,
                                         0x5b, 0xae, 0xcd, 0x77, 0x1f, 0x9c, 0xb4, 0x36, 0x12, 0x8d, 0x84, 0x0c, 0x9a};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace torvik;
    if (size < 1) return 0;
    // First byte: the record size the bytes arrive in, after the status record.
    const std::size_t piece = static_cast<std::size_t>(data[0]) * 8 + 1;
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    static constexpr std::uint8_t kOk[] = {'O', 'K'};
    std::vector<std::span<const std::uint8_t>> records{kOk};
    for (std::size_t at = 0; at < bytes.size(); at += piece)
        records.push_back(bytes.subspan(at, std::min(piece, bytes.size() - at)));

    CatalogueSnapshotReply reply;
    const ServerStatus status = DecodeCatalogueSnapshotReply(records, reply);
    Require((status == ServerOk) == (!bytes.empty() && bytes.size() <= kMaxSignedCatalogueBytes));
    if (status != ServerOk) return 0;
    Require(std::ranges::equal(reply.signedSnapshot, bytes));

    CatalogueError error = CatalogueError::None;
    const auto parsed = ParseSignedCatalogueSnapshot(reply.signedSnapshot, &error);
    Require(parsed.has_value() == (error == CatalogueError::None));
    if (parsed) {
        const auto encoded = EncodeCatalogueSnapshot(parsed->snapshot);
        Require(encoded && std::ranges::equal(*encoded, parsed->signedBytes));
        for (const auto& name : parsed->snapshot.versions) {
            const VersionBinding* entry = parsed->snapshot.Find(name);
            Require(entry && entry->channel == ReleaseChannel::Release);
        }
    }

    static const FirmwareTrust trust = FirmwareTrust::FromPoints(std::span(&kVendorPoint, 1)).value();
    std::string mismatch;
    const auto checked = CheckCatalogueSnapshot(trust, reply.signedSnapshot, mismatch);
    Require(checked.has_value() == mismatch.empty());
    Require(!checked || parsed);
    return 0;
}
