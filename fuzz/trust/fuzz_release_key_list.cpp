// The root-signed release-key list as a hostile server may send it (kind
// 0x0A): any bytes must be refused or parse into a list that encodes back to
// exactly those bytes, and the check against the root key, and the keys it
// leaves usable, must not fail in any other way than saying no.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "trust/FirmwareTrust.h"
#include "trust/SignedLists.h"
#include "wire/update/ReleaseKeyList.h"

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

// The test root key (tests/keys), so that seeds signed by it reach the
// signature check and the key ids.
constexpr torvik::P256Point kRootPoint{0x04, 0x29, 0xda, 0x1a, 0x44, 0xea, 0x0c, 0x9e, 0xfb, 0x66, 0x9a, 0xef, 0x38,
                                       0x51, 0x1d, 0x02, 0x67, 0xb3, 0x9e, 0xc4, 0x81, 0x3c, 0x7c, 0xa8, 0x4e, 0x5f,
                                       0x45, 0xd8, 0xc4, 0x4c, 0xc4, 0xd5, 0xe2, 0xa7, 0x38, 0x8b, 0x57, 0x90, 0x70,
                                       0xed, 0x7c, 0x73, 0xe9, 0x70, 0xb0, 0x1c, 0xd6, 0x11, 0x80, 0xef, 0x62, 0x10,
                                       0x0e, 0xf4, 0x02, 0x7c, 0x22, 0xd0, 0x35, 0x4e, 0xc1, 0xbf, 0x1c, 0xf2, 0x26};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace torvik;
    const std::span<const std::uint8_t> bytes(data, size);
    KeyListError error = KeyListError::None;
    const auto parsed = ParseSignedReleaseKeyList(bytes, &error);
    Require(parsed.has_value() == (error == KeyListError::None));
    if (parsed) {
        const auto encoded = EncodeReleaseKeyList(parsed->list);
        Require(encoded && std::ranges::equal(*encoded, parsed->signedBytes));
        Require(!parsed->list.keys.empty() && parsed->list.keys.size() <= kMaxReleaseKeys);
    }

    static const FirmwareTrust roots = FirmwareTrust::FromPoints(std::span(&kRootPoint, 1)).value();
    std::string mismatch;
    const auto checked = CheckReleaseKeyList(roots, bytes, mismatch);
    Require(checked.has_value() == mismatch.empty());
    Require(!checked || parsed);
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
