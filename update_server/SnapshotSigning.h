#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "trust/FirmwareTrust.h"
#include "update_server/FirmwareRepository.h"
#include "wire/update/CatalogueSnapshot.h"
#include "wire/update/VersionBinding.h"

namespace torvik {

// The vendor's files beside a version's images that only the signer reads.
inline constexpr const char* kSecurityVersionFile = "security-version";
inline constexpr const char* kHardwareVersionsFile = "hardware-versions";

// The binding of every version of `repository` (loaded from `dir`), in the
// order of repository.firmware: its name, its channel (release when the
// public list names it), its security version from
// versions/<v>/security-version (a decimal number) and its hardware
// versions from versions/<v>/hardware-versions, or when that is missing from
// the repository's own hardware-versions (one per line). Nothing, with every
// problem in `problems`, when a file is missing or bad, or when a list names
// a version above an older one of a higher security version.
std::optional<std::vector<VersionBinding>> ReadVersionBindings(const std::filesystem::path& dir,
                                                               const FirmwareRepository& repository,
                                                               std::vector<std::string>& problems);

// SHA-256 of the release notes as the kind 0x04 reply carries them; nothing
// when the platform cannot hash.
std::optional<Digest> ReleaseNotesDigest(const FirmwareRepository& repository);

// The snapshot of `repository` with these bindings (one per version, in
// repository.firmware's order), naming `keyId`, valid until `notAfter`.
std::optional<CatalogueSnapshot> DescribeCatalogue(const FirmwareRepository& repository,
                                                   const std::vector<VersionBinding>& bindings, const KeyId& keyId,
                                                   std::uint64_t notAfter);

// Every problem with the catalogue snapshot of `repository` at `now` (UTC
// seconds), one text each: none, not signed by a key of `trust`, expired, or
// not what the repository serves (its lists, its release notes, a version's
// format-2 manifest binding something else). Empty when it verifies.
std::vector<std::string> CheckCatalogue(const FirmwareRepository& repository, const FirmwareTrust& trust,
                                        std::int64_t now);

// From this many days before its end, the server warns that the snapshot
// must be signed again.
inline constexpr std::int64_t kSnapshotWarningDays = 14;
// The warning for a snapshot `daysLeft` days from its end; empty when it
// is further off.
std::string SnapshotExpiryWarning(std::int64_t daysLeft);

// The current time as UTC seconds since 1970.
std::int64_t UtcNow();

}  // namespace torvik
