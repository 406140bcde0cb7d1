/*
 * Derives key ids from P-256 points, prints them in hex, and answers FirmwareTrust's lookups: Find
 * and Refusal serve signature checks, FromPoints builds a key set, and KeyIdsText gives its
 * summary.
 */
#include "trust/FirmwareTrust.h"

#include <algorithm>

#include "platform/Sha256.h"

namespace torvik {

std::optional<KeyId> KeyIdOf(const P256Point& point) {
    const auto digest = CSha256::Of(P256SubjectPublicKeyInfo(point));
    if (!digest) return std::nullopt;
    KeyId id{};
    // The id keeps only the digest's first id.size() bytes.
    std::copy_n(digest->begin(), id.size(), id.begin());
    return id;
}

std::string KeyIdText(const KeyId& id) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t b : id) {
        // High nibble first, so byte 0x3A gives "3A".
        text += kDigits[b >> 4];
        text += kDigits[b & 15];
    }
    return text;
}

const TrustedKey* FirmwareTrust::Find(const KeyId& id) const {
    // Searches keys only, not roots, from the start; if an id appears twice, the first entry wins.
    const auto found = std::find_if(keys.begin(), keys.end(), [&](const TrustedKey& key) { return key.id == id; });
    return found == keys.end() ? nullptr : &*found;
}

std::string FirmwareTrust::Refusal(const KeyId& id) const {
    std::string text = "key id " + KeyIdText(id);
    // Each matching withheld entry adds its reason, so an id listed twice gets both.
    for (const WithheldKey& key : withheld)
        if (key.id == id) text.append(" ").append(key.why);
    return text;
}

std::optional<FirmwareTrust> FirmwareTrust::FromPoints(std::span<const P256Point> points) {
    FirmwareTrust trust;
    for (const P256Point& point : points) {
        const auto id = KeyIdOf(point);
        // One failed id discards the whole set.
        if (!id) return std::nullopt;
        trust.keys.push_back({*id, point});
    }
    return trust;
}

namespace {
std::string IdList(const std::vector<TrustedKey>& keys) {
    std::string text;
    for (const TrustedKey& key : keys) text += (text.empty() ? "" : ", ") + KeyIdText(key.id);
    return text;
}
}  // namespace

std::string KeyIdsText(const FirmwareTrust& trust) {
    std::string text = trust.keys.empty() ? "none" : IdList(trust.keys);
    if (!trust.roots.empty()) text += "; root: " + IdList(trust.roots);
    return text;
}

}  // namespace torvik
