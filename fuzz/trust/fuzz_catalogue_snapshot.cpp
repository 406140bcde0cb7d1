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

#include "fuzz/trust/SignedInput.h"
#include "trust/SignedLists.h"
#include "wire/update/CatalogueSnapshot.h"
#include "wire/update/UpdateReplies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace torvik;
    using namespace torvik::fuzz;
    if (size < 1) return 0;
    // First byte: the record size the bytes arrive in, after the status record.
    const std::span<const std::uint8_t> bytes(data + 1, size - 1);
    static constexpr std::uint8_t kOk[] = {'O', 'K'};
    std::vector<std::span<const std::uint8_t>> records{kOk};
    AppendRecords(data[0], bytes, records);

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

    static const FirmwareTrust trust = TrustOnly(kVendorPoint);
    std::string mismatch;
    RequireYesOrNo(CheckCatalogueSnapshot(trust, reply.signedSnapshot, mismatch), mismatch, parsed.has_value());
    return 0;
}
