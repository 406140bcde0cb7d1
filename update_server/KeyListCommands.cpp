/*
 * Implements the "keys add" and "keys revoke" commands, which keep a repository's release-key list
 * signed by a root key. Each command loads the root key and derives its key id, reads any existing
 * list while accepting only a signature by that root, changes the list with WithReleaseKey or
 * WithKeyRevoked, then re-signs and writes it. The pure list edits and ParseKeyIdText are kept
 * apart from file handling so they work on values alone. Every failure is written to `err` and
 * ends the command with status 1 before anything is written.
 */
#include "update_server/KeyListCommands.h"

#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#include "trust/SignedLists.h"
#include "update_server/FirmwareRepository.h"
#include "update_server/SigningCommands.h"
#include "update_server/SnapshotSigning.h"

namespace torvik {
namespace {

// The signing key together with the id derived from its public point; the id goes into a new list
// as its root and is printed in messages.
struct RootKey {
    CFirmwareSigningKey key;
    KeyId id{};
};

std::optional<RootKey> LoadRoot(const std::filesystem::path& file, std::ostream& err) {
    std::string error;
    auto key = CFirmwareSigningKey::Load(file, &error);
    if (!key) {
        err << error << "\n";
        return std::nullopt;
    }
    const auto id = KeyIdOf(key->PublicPoint());
    if (!id) {
        err << "cannot compute the key id of " << file.string() << "\n";
        return std::nullopt;
    }
    return RootKey{std::move(*key), *id};
}

// The list in `dir`: none when there is no file; a file that does not verify
// with the root key is an error, so that a foreign list is never extended.
bool ReadList(const std::filesystem::path& dir, const RootKey& root, std::optional<ReleaseKeyList>& list,
              std::ostream& err) {
    // With no file, `list` stays empty and the call still succeeds, so "add" can start a new list
    // while "revoke" reports the absence itself.
    const auto path = dir / kReleaseKeyListFile;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return true;
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The trust set holds only this root key, so a list signed by any other root fails here
    // instead of being re-signed.
    FirmwareTrust roots;
    roots.keys.push_back({root.id, root.key.PublicPoint()});
    std::string mismatch;
    list = CheckReleaseKeyList(roots, bytes, mismatch);
    if (!list) err << path.string() << " does not verify with this root key (" << mismatch << ")\n";
    return list.has_value();
}

bool WriteList(const std::filesystem::path& dir, const RootKey& root, ReleaseKeyList list, std::ostream& err) {
    // `list` is a copy, so raising the sequence leaves the caller's value alone; every written
    // list has a sequence one above the one that was read.
    ++list.sequence;
    const auto bytes = EncodeReleaseKeyList(list);
    const auto signature = bytes ? root.key.Sign(*bytes) : std::nullopt;
    if (!signature) {
        err << "the release-key list cannot be signed\n";
        return false;
    }
    // The file is the encoded list followed directly by the root key's signature over those bytes.
    std::vector<std::uint8_t> signedList = *bytes;
    signedList.insert(signedList.end(), signature->begin(), signature->end());
    if (!WriteSignedFile(dir / kReleaseKeyListFile, signedList)) {
        err << "cannot write " << (dir / kReleaseKeyListFile).string() << "\n";
        return false;
    }
    return true;
}

}  // namespace

std::optional<ReleaseKeyList> WithReleaseKey(std::optional<ReleaseKeyList> list, const KeyId& rootId,
                                             const ReleaseKey& key, std::string& why) {
    // No list yet: start an empty one naming this root, so the first "add" creates the file.
    if (!list) {
        list.emplace();
        list->rootKeyId = rootId;
    }
    // A key already listed keeps its point and only gets the new expiry, and it does not count
    // against the size limit.
    if (ReleaseKey* listed = list->Find(key.id)) {
        if (listed->revoked) {
            why = "key " + KeyIdText(key.id) + " is revoked; a revoked key stays revoked";
            return std::nullopt;
        }
        listed->notAfter = key.notAfter;
        return list;
    }
    if (list->keys.size() >= kMaxReleaseKeys) {
        why = "the list holds " + std::to_string(kMaxReleaseKeys) + " keys already";
        return std::nullopt;
    }
    // A new entry is always marked unrevoked, whatever the caller's `key` held.
    list->keys.push_back(key);
    list->keys.back().revoked = false;
    return list;
}

std::optional<ReleaseKeyList> WithKeyRevoked(ReleaseKeyList list, const KeyId& id, std::string& why) {
    ReleaseKey* key = list.Find(id);
    if (key == nullptr) {
        why = "key " + KeyIdText(id) + " is not listed";
        return std::nullopt;
    }
    key->revoked = true;
    return list;
}

std::optional<KeyId> ParseKeyIdText(std::string_view text) {
    // Each id byte takes exactly two digits; for example "A3" gives (10 << 4) | 3 = 0xA3, and any
    // other length or non-hex character gives nothing.
    if (text.size() != 2 * kKeyIdBytes) return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    KeyId id{};
    for (std::size_t i = 0; i < id.size(); ++i) {
        const int high = digit(text[2 * i]);
        const int low = digit(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        id[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return id;
}

int RunKeysAdd(const std::filesystem::path& rootKeyFile, const std::filesystem::path& releaseKeyFile,
               unsigned expiresDays, const std::filesystem::path& dir, std::ostream& out, std::ostream& err) {
    const auto root = LoadRoot(rootKeyFile, err);
    if (!root) return 1;
    std::string error;
    const auto points = LoadP256PublicKeys(releaseKeyFile, &error);
    // The release key file has to hold exactly one public key.
    if (!points || points->size() != 1) {
        err << (points ? releaseKeyFile.string() + " holds more than one key" : error) << "\n";
        return 1;
    }
    ReleaseKey key;
    key.point = points->front();
    const auto id = KeyIdOf(key.point);
    if (!id) {
        err << "cannot compute the key id of " << releaseKeyFile.string() << "\n";
        return 1;
    }
    key.id = *id;
    // Expiry counts whole days from the current UTC time: 365 days adds 365 * 86400 = 31,536,000
    // seconds. The arithmetic is done in 64 bits.
    key.notAfter = static_cast<std::uint64_t>(UtcNow()) + std::uint64_t{expiresDays} * 86400;
    std::optional<ReleaseKeyList> list;
    if (!ReadList(dir, *root, list, err)) return 1;
    auto changed = WithReleaseKey(std::move(list), root->id, key, error);
    if (!changed) {
        err << error << "\n";
        return 1;
    }
    if (!WriteList(dir, *root, *changed, err)) return 1;
    out << dir.string() << ": release key " << KeyIdText(key.id) << " valid for " << expiresDays
        << " days, list signed with root key " << KeyIdText(root->id) << "\n";
    return 0;
}

int RunKeysRevoke(const std::filesystem::path& rootKeyFile, std::string_view keyId, const std::filesystem::path& dir,
                  std::ostream& out, std::ostream& err) {
    // The id text is checked before the root key is read, so malformed input is reported without
    // touching the key file.
    const auto id = ParseKeyIdText(keyId);
    if (!id) {
        err << "bad key id " << keyId << " (16 hexadecimal digits)\n";
        return 1;
    }
    const auto root = LoadRoot(rootKeyFile, err);
    if (!root) return 1;
    std::optional<ReleaseKeyList> list;
    if (!ReadList(dir, *root, list, err)) return 1;
    // Revoking needs an existing list; unlike "add", this command never creates one.
    if (!list) {
        err << dir.string() << " has no " << kReleaseKeyListFile << "\n";
        return 1;
    }
    std::string error;
    auto changed = WithKeyRevoked(std::move(*list), *id, error);
    if (!changed) {
        err << error << "\n";
        return 1;
    }
    if (!WriteList(dir, *root, *changed, err)) return 1;
    out << dir.string() << ": release key " << KeyIdText(*id) << " revoked, list signed with root key "
        << KeyIdText(root->id) << "\n";
    return 0;
}

}  // namespace torvik
