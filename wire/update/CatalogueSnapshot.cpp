/*
 * Encodes, parses and checks catalogue snapshots. A snapshot holds a magic, a format byte, a key
 * id, an 8-byte notAfter time, a release-notes digest, public and internal version-name lists and
 * version entries, and may be followed by a signature. Encoding and parsing both apply ListsAgree
 * and the signed-size limit. Parsing walks one CByteCursor front to back and reports the first
 * failing part as a CatalogueError through Refuse; the signed form is first split into body and
 * signature by SplitSignature. DaysLeft turns notAfter into whole days counted from a given time.
 */
#include "wire/update/CatalogueSnapshot.h"

#include <algorithm>
#include <limits>

#include "wire/update/ByteCursor.h"
#include "wire/update/ParseRefusal.h"
#include "wire/update/SignedBody.h"

namespace torvik {
namespace {

// Counts travel as 2 bytes, so no list or entry count may exceed 65535.
constexpr std::size_t kMaxCount = 0xFFFF;

bool Listed(const std::vector<std::string>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// Compares each name with every later one, so the cost grows with the square of the list length.
bool NoneTwice(const std::vector<std::string>& list) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (std::find(list.begin() + static_cast<std::ptrdiff_t>(i) + 1, list.end(), list[i]) != list.end())
            return false;
    return true;
}

// The rules a snapshot keeps between its lists and its entries.
bool ListsAgree(const CatalogueSnapshot& s) {
    if (!NoneTwice(s.versions) || !NoneTwice(s.internalVersions)) return false;
    std::vector<std::string> names;
    for (const VersionBinding& entry : s.entries) {
        // An entry must be named by a list, and its channel is Release exactly when the public
        // list names it; an internal-only name with channel Release fails.
        const bool isPublic = Listed(s.versions, entry.name);
        if (!isPublic && !Listed(s.internalVersions, entry.name)) return false;
        if ((entry.channel == ReleaseChannel::Release) != isPublic) return false;
        names.push_back(entry.name);
    }
    // No two entries share a name, and every listed name, public or internal, must have an entry.
    if (!NoneTwice(names)) return false;
    const auto hasEntry = [&](const std::string& name) { return Listed(names, name); };
    return std::all_of(s.versions.begin(), s.versions.end(), hasEntry) &&
           std::all_of(s.internalVersions.begin(), s.internalVersions.end(), hasEntry);
}

void AppendNames(std::vector<std::uint8_t>& out, const std::vector<std::string>& names) {
    // Count as 2 bytes; NamesFit has already held it to 65535.
    AppendUnsigned(out, names.size(), 2);
    for (const std::string& name : names) AppendShortText(out, name);
}

// A count, then that many names; the count is judged against the bytes left
// (a name takes at least two) before anything is allocated.
bool ReadNames(CByteCursor& cursor, std::vector<std::string>& out) {
    const std::size_t count = cursor.U16();
    // Each name needs its length byte plus at least one byte, so with 100 bytes left any count
    // above 50 is refused before the resize.
    if (!cursor.Ok() || count > cursor.Remaining() / 2) return false;
    out.resize(count);
    // A failing ShortText leaves the cursor failed, so the remaining reads do nothing and the Ok()
    // below reports it.
    for (std::string& name : out) cursor.ShortText(name);
    return cursor.Ok();
}

bool NamesFit(const std::vector<std::string>& names) {
    return names.size() <= kMaxCount && std::all_of(names.begin(), names.end(), [](const std::string& name) {
               // A name's length byte is 8 bits wide and the parser refuses a length of 0, so only
               // lengths from 1 to kMaxShortTextBytes are accepted.
               return !name.empty() && name.size() <= kMaxShortTextBytes;
           });
}

}  // namespace

// Returns the first entry with the name; the pointer points into `entries` and is valid until that
// vector changes.
const VersionBinding* CatalogueSnapshot::Find(std::string_view name) const {
    for (const VersionBinding& entry : entries)
        if (entry.name == name) return &entry;
    return nullptr;
}

const char* CatalogueErrorText(CatalogueError error) {
    switch (error) {
        case CatalogueError::None:
            return "none";
        case CatalogueError::Length:
            return "snapshot length";
        case CatalogueError::Magic:
            return "not a catalogue snapshot";
        case CatalogueError::Format:
            return "snapshot format";
        case CatalogueError::Name:
            return "snapshot version list";
        case CatalogueError::Entry:
            return "snapshot entry";
        case CatalogueError::Entries:
            return "snapshot lists and entries disagree";
        case CatalogueError::SignatureLength:
            return "signature length";
    }
    return "snapshot";
}

std::optional<std::vector<std::uint8_t>> EncodeCatalogueSnapshot(const CatalogueSnapshot& s) {
    // Every check runs before any byte is written, so a refused snapshot produces nothing.
    if (!NamesFit(s.versions) || !NamesFit(s.internalVersions) || s.entries.size() > kMaxCount ||
        !std::all_of(s.entries.begin(), s.entries.end(), [](const VersionBinding& e) { return Encodable(e); }) ||
        !ListsAgree(s))
        return std::nullopt;
    std::vector<std::uint8_t> out(kCatalogueMagic.begin(), kCatalogueMagic.end());
    out.push_back(kCatalogueFormat);
    AppendBytes(out, s.keyId);
    AppendUnsigned(out, s.notAfter, 8);
    AppendBytes(out, s.releaseNotes);
    AppendNames(out, s.versions);
    AppendNames(out, s.internalVersions);
    AppendUnsigned(out, s.entries.size(), 2);
    for (const VersionBinding& entry : s.entries) AppendVersionBinding(out, entry);
    // The limit counts the signature that is appended later; parsing applies the same sum.
    if (out.size() + kSignatureBytes > kMaxSignedCatalogueBytes) return std::nullopt;
    return out;
}

std::optional<CatalogueSnapshot> ParseCatalogueSnapshot(std::span<const std::uint8_t> bytes, CatalogueError* error) {
    if (error) *error = CatalogueError::None;
    // Short input is refused as Length before any field is read.
    if (bytes.size() < kCatalogueHeadBytes + 6) return Refuse<CatalogueSnapshot>(error, CatalogueError::Length);
    if (bytes.size() + kSignatureBytes > kMaxSignedCatalogueBytes)
        return Refuse<CatalogueSnapshot>(error, CatalogueError::Length);
    CByteCursor cursor(bytes);
    if (!std::ranges::equal(cursor.Take(kCatalogueMagic.size()), kCatalogueMagic))
        return Refuse<CatalogueSnapshot>(error, CatalogueError::Magic);
    if (cursor.U8() != kCatalogueFormat) return Refuse<CatalogueSnapshot>(error, CatalogueError::Format);
    CatalogueSnapshot s;
    // These reads are not checked one by one; a failure here leaves the cursor failed, and
    // ReadNames then reports it as Name.
    cursor.Copy<kKeyIdBytes>(s.keyId);
    s.notAfter = cursor.U64();
    cursor.Copy<kDigestBytes>(s.releaseNotes);
    if (!ReadNames(cursor, s.versions) || !ReadNames(cursor, s.internalVersions))
        return Refuse<CatalogueSnapshot>(error, CatalogueError::Name);
    const std::size_t entries = cursor.U16();
    // Every entry takes at least kMinVersionBindingBytes, which bounds the count before the
    // resize.
    if (!cursor.Ok() || entries > cursor.Remaining() / kMinVersionBindingBytes)
        return Refuse<CatalogueSnapshot>(error, CatalogueError::Entry);
    s.entries.resize(entries);
    for (VersionBinding& entry : s.entries)
        if (!ReadVersionBinding(cursor, entry)) return Refuse<CatalogueSnapshot>(error, CatalogueError::Entry);
    // Bytes left over after the last entry are refused as Length.
    if (!cursor.AtEnd()) return Refuse<CatalogueSnapshot>(error, CatalogueError::Length);
    // The cross-checks between lists and entries run only once the whole body has been read.
    if (!ListsAgree(s)) return Refuse<CatalogueSnapshot>(error, CatalogueError::Entries);
    return s;
}

std::optional<SignedCatalogueSnapshot> ParseSignedCatalogueSnapshot(std::span<const std::uint8_t> bytes,
                                                                    CatalogueError* error) {
    if (error) *error = CatalogueError::None;
    // Checked before the split, so oversized input is reported as Length whatever its content.
    if (bytes.size() > kMaxSignedCatalogueBytes) return Refuse<SignedCatalogueSnapshot>(error, CatalogueError::Length);
    const auto split = SplitSignature(bytes);
    if (!split) return Refuse<SignedCatalogueSnapshot>(error, CatalogueError::SignatureLength);
    // ParseCatalogueSnapshot sets `error` itself, so a failure only passes it on.
    auto snapshot = ParseCatalogueSnapshot(split->body, error);
    if (!snapshot) return std::nullopt;
    return SignedCatalogueSnapshot{std::move(*snapshot), split->body, split->signature};
}

std::int64_t DaysLeft(std::uint64_t notAfter, std::int64_t now) {
    constexpr std::int64_t kDay = 86400;
    const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // A notAfter above the int64 maximum is clamped to that maximum.
    const std::int64_t end = static_cast<std::int64_t>(std::min(notAfter, limit));
    const std::int64_t left = end - now;  // now is a time of this era: no overflow
    // Rounds toward minus infinity: 1.5 days left gives 1, exactly 0 gives 0, and one second past
    // gives -1.
    return left >= 0 ? left / kDay : -((-left + kDay - 1) / kDay);
}

}  // namespace torvik
