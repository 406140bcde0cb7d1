/*
 * Writes and reads the root-signed list of release keys, and looks keys up in it.
 * ParseSignedReleaseKeyList caps the size, splits off the trailing signature, then has
 * ParseReleaseKeyList read the body with a CByteCursor. Before reading any entry, the length is
 * matched exactly against the key count. Both encoding and parsing refuse an empty list, one over
 * kMaxReleaseKeys, and one with a repeated key id; parsing also refuses points without the 0x04
 * prefix and unknown flag bits.
 */
#include "wire/update/ReleaseKeyList.h"

#include <algorithm>

#include "wire/update/ByteCursor.h"
#include "wire/update/ParseRefusal.h"
#include "wire/update/SignedBody.h"

namespace torvik {
namespace {

// Compares every pair; with at most 64 keys that is at most 2016 comparisons.
bool IdsDistinct(const std::vector<ReleaseKey>& keys) {
    for (std::size_t i = 0; i < keys.size(); ++i)
        for (std::size_t j = i + 1; j < keys.size(); ++j)
            if (keys[i].id == keys[j].id) return false;
    return true;
}

}  // namespace

bool ReleaseKey::UsableAt(std::int64_t now) const {
    // A negative `now` is never usable, and notAfter is inclusive: now equal to notAfter still
    // passes.
    return !revoked && now >= 0 && static_cast<std::uint64_t>(now) <= notAfter;
}

ReleaseKey* ReleaseKeyList::Find(const KeyId& id) {
    for (ReleaseKey& key : keys)
        if (key.id == id) return &key;
    return nullptr;
}

// The const overload reuses the non-const search; the search does not modify the list.
const ReleaseKey* ReleaseKeyList::Find(const KeyId& id) const { return const_cast<ReleaseKeyList*>(this)->Find(id); }

const char* KeyListErrorText(KeyListError error) {
    switch (error) {
        case KeyListError::None:
            return "none";
        case KeyListError::Length:
            return "key list length";
        case KeyListError::Magic:
            return "not a release-key list";
        case KeyListError::Format:
            return "key list format";
        case KeyListError::Count:
            return "key count";
        case KeyListError::Point:
            return "key point";
        case KeyListError::Flags:
            return "key flags";
        case KeyListError::DuplicateKey:
            return "key listed twice";
        case KeyListError::SignatureLength:
            return "signature length";
    }
    return "key list";
}

std::optional<std::vector<std::uint8_t>> EncodeReleaseKeyList(const ReleaseKeyList& list) {
    // With at most 64 keys, the count fits the single count byte written below.
    if (list.keys.empty() || list.keys.size() > kMaxReleaseKeys || !IdsDistinct(list.keys)) return std::nullopt;
    std::vector<std::uint8_t> out(kKeyListMagic.begin(), kKeyListMagic.end());
    out.reserve(kKeyListHeadBytes + list.keys.size() * kKeyListEntryBytes);
    out.push_back(kKeyListFormat);
    AppendBytes(out, list.rootKeyId);
    AppendUnsigned(out, list.sequence, 4);
    out.push_back(static_cast<std::uint8_t>(list.keys.size()));
    for (const ReleaseKey& key : list.keys) {
        AppendBytes(out, key.point);
        AppendBytes(out, key.id);
        AppendUnsigned(out, key.notAfter, 8);
        out.push_back(key.revoked ? kReleaseKeyRevoked : 0);
    }
    return out;
}

std::optional<ReleaseKeyList> ParseReleaseKeyList(std::span<const std::uint8_t> bytes, KeyListError* error) {
    if (error) *error = KeyListError::None;
    // All 18 head bytes are present, so the reads of magic, format, root id, sequence and count
    // stay in range.
    if (bytes.size() < kKeyListHeadBytes) return Refuse<ReleaseKeyList>(error, KeyListError::Length);
    CByteCursor cursor(bytes);
    if (!std::ranges::equal(cursor.Take(kKeyListMagic.size()), kKeyListMagic))
        return Refuse<ReleaseKeyList>(error, KeyListError::Magic);
    if (cursor.U8() != kKeyListFormat) return Refuse<ReleaseKeyList>(error, KeyListError::Format);
    ReleaseKeyList list;
    cursor.Copy<kKeyIdBytes>(list.rootKeyId);
    list.sequence = cursor.U32();
    const std::size_t count = cursor.U8();
    if (count == 0 || count > kMaxReleaseKeys) return Refuse<ReleaseKeyList>(error, KeyListError::Count);
    // The length must be exactly 18 + 82K; two keys need 182 bytes. This also keeps every entry
    // read below in range.
    if (bytes.size() != kKeyListHeadBytes + count * kKeyListEntryBytes)
        return Refuse<ReleaseKeyList>(error, KeyListError::Length);
    list.keys.resize(count);
    for (ReleaseKey& key : list.keys) {
        cursor.Copy<kP256PointBytes>(key.point);
        cursor.Copy<kKeyIdBytes>(key.id);
        key.notAfter = cursor.U64();
        const std::uint8_t flags = cursor.U8();
        // Only the leading 0x04 of the point is checked here.
        if (key.point[0] != 0x04) return Refuse<ReleaseKeyList>(error, KeyListError::Point);
        // Any set bit other than bit 0 is refused.
        if ((flags & ~kReleaseKeyRevoked) != 0) return Refuse<ReleaseKeyList>(error, KeyListError::Flags);
        key.revoked = (flags & kReleaseKeyRevoked) != 0;
    }
    if (!IdsDistinct(list.keys)) return Refuse<ReleaseKeyList>(error, KeyListError::DuplicateKey);
    return list;
}

std::optional<SignedReleaseKeyList> ParseSignedReleaseKeyList(std::span<const std::uint8_t> bytes,
                                                              KeyListError* error) {
    if (error) *error = KeyListError::None;
    // The cap is 18 + 64 × 82 + 64 = 5330 bytes, checked before anything else.
    if (bytes.size() > kMaxSignedKeyListBytes) return Refuse<SignedReleaseKeyList>(error, KeyListError::Length);
    const auto split = SplitSignature(bytes);
    // A refusal from SplitSignature is reported as SignatureLength.
    if (!split) return Refuse<SignedReleaseKeyList>(error, KeyListError::SignatureLength);
    auto list = ParseReleaseKeyList(split->body, error);
    // ParseReleaseKeyList has already set the reason; signedBytes is the split body, still inside
    // `bytes`.
    if (!list) return std::nullopt;
    return SignedReleaseKeyList{std::move(*list), split->body, split->signature};
}

}  // namespace torvik
