/*
 * Verifies the two signed documents the trust layer uses: a catalogue snapshot signed by a release
 * key and a release-key list signed by a root key. Each is parsed first, with a parse error code
 * turned into text. CheckSignature then runs with the matching signer role over the signed bytes,
 * and only the parsed content is handed back.
 */
#include "trust/SignedLists.h"

#include "trust/SignedBy.h"

namespace torvik {

std::optional<CatalogueSnapshot> CheckCatalogueSnapshot(const FirmwareTrust& trust, std::span<const std::uint8_t> bytes,
                                                        std::string& mismatch) {
    CatalogueError error = CatalogueError::None;
    auto parsed = ParseSignedCatalogueSnapshot(bytes, &error);
    if (!parsed) {
        mismatch = CatalogueErrorText(error);
        return std::nullopt;
    }
    if (!CheckSignature(trust, SignerRole::Release, parsed->snapshot.keyId, parsed->signedBytes, parsed->signature,
                        mismatch))
        return std::nullopt;
    return std::move(parsed->snapshot);
}

std::optional<ReleaseKeyList> CheckReleaseKeyList(const FirmwareTrust& roots, std::span<const std::uint8_t> bytes,
                                                  std::string& mismatch) {
    KeyListError error = KeyListError::None;
    auto parsed = ParseSignedReleaseKeyList(bytes, &error);
    if (!parsed) {
        mismatch = KeyListErrorText(error);
        return std::nullopt;
    }
    if (!CheckSignature(roots, SignerRole::Root, parsed->list.rootKeyId, parsed->signedBytes, parsed->signature,
                        mismatch))
        return std::nullopt;
    // Each listed key's id must be derived from its own point, so a list cannot attach a trusted
    // id to some other point.
    for (const ReleaseKey& key : parsed->list.keys) {
        if (KeyIdOf(key.point) != key.id) {
            mismatch = "key id of " + KeyIdText(key.id);
            return std::nullopt;
        }
    }
    return std::move(parsed->list);
}

FirmwareTrust UsableReleaseKeys(const ReleaseKeyList& list, std::int64_t now) {
    FirmwareTrust trust;
    // Unlike TrustAt, the result holds no roots and no floor, only the usable keys.
    for (const ReleaseKey& key : list.keys)
        if (key.UsableAt(now)) trust.keys.push_back({key.id, key.point});
    return trust;
}

}  // namespace torvik
