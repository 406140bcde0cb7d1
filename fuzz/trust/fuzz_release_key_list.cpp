// The root-signed release-key list as a hostile server may send it (kind
// 0x0A): any bytes must be refused or parse into a list that encodes back to
// exactly those bytes, and the check against the root key, and the keys it
// leaves usable, must not fail in any other way than saying no.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "fuzz/trust/SignedInput.h"
#include "trust/SignedLists.h"
#include "wire/update/ReleaseKeyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace torvik;
    using namespace torvik::fuzz;
    const std::span<const std::uint8_t> bytes(data, size);
    KeyListError error = KeyListError::None;
    const auto parsed = ParseSignedReleaseKeyList(bytes, &error);
    Require(parsed.has_value() == (error == KeyListError::None));
    if (parsed) {
        const auto encoded = EncodeReleaseKeyList(parsed->list);
        Require(encoded && std::ranges::equal(*encoded, parsed->signedBytes));
        Require(!parsed->list.keys.empty() && parsed->list.keys.size() <= kMaxReleaseKeys);
    }

    static const FirmwareTrust roots = TrustOnly(kRootPoint);
    std::string mismatch;
    const auto checked = CheckReleaseKeyList(roots, bytes, mismatch);
    RequireYesOrNo(checked, mismatch, parsed.has_value());
    if (checked) {
        // Whatever the time, only listed, unrevoked keys are usable.
        for (const std::int64_t now : {std::int64_t{0}, std::int64_t{1767225600}, INT64_MAX}) {
            for (const TrustedKey& key : UsableReleaseKeys(*checked, now).keys) {
                const ReleaseKey* listed = checked->Find(key.id);
                Require(listed && !listed->revoked && listed->point == key.point);
            }
        }
    }
    return 0;
}
