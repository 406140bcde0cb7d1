#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "platform/FirmwareSigning.h"
#include "wire/update/ReleaseKeyList.h"

namespace torvik {

// Days a release key stays valid unless "keys add --expires" says otherwise.
inline constexpr unsigned kDefaultReleaseKeyDays = 365;

// `list` (nothing: none yet, signed by `rootId`) with `key` added, valid
// until `notAfter`; a key listed already gets the new time. Nothing, and
// why, for a revoked key (revoked stays revoked) or a full list.
std::optional<ReleaseKeyList> WithReleaseKey(std::optional<ReleaseKeyList> list, const KeyId& rootId,
                                             const ReleaseKey& key, std::string& why);
// `list` with the key `id` revoked; nothing, and why, when it is not listed.
std::optional<ReleaseKeyList> WithKeyRevoked(ReleaseKeyList list, const KeyId& id, std::string& why);
// 16 hexadecimal digits, either case.
std::optional<KeyId> ParseKeyIdText(std::string_view text);

// "keys --root-key ROOT.pem add RELEASE-PUBLIC.pem [--expires DAYS] DIR" and
// "keys --root-key ROOT.pem revoke KEYID DIR": change DIR's release-keys.bin
// (made when missing; an existing one must verify with the root key), sign it
// with the root key, and say so on `out`, or why not on `err`. Return the
// exit status: 0 written, 1 a problem.
int RunKeysAdd(const std::filesystem::path& rootKeyFile, const std::filesystem::path& releaseKeyFile,
               unsigned expiresDays, const std::filesystem::path& dir, std::ostream& out, std::ostream& err);
int RunKeysRevoke(const std::filesystem::path& rootKeyFile, std::string_view keyId, const std::filesystem::path& dir,
                  std::ostream& out, std::ostream& err);

}  // namespace torvik
