#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/FirmwareSigning.h"
#include "trust/FirmwareTrust.h"

namespace torvik {

// Days a catalogue snapshot is valid unless "sign --expires" says otherwise.
inline constexpr unsigned kDefaultSnapshotDays = 90;

// Writes the signed manifest (format 2) of every version of the repository
// in `dir`, signed with `key`, into the version's folder, and then the signed
// catalogue snapshot, valid until `notAfter` (UTC seconds), into `dir`
// (ReplaceFileDurably: 0644, on the disk, no ".new" file left); then loads
// the repository again and checks every signature and the snapshot with the
// key's public half. Every problem as one text (the repository does not
// load, a version's security or hardware versions are missing or bad,
// something cannot be signed or written, what was written does not verify);
// empty when all was signed.
std::vector<std::string> SignRepository(const std::filesystem::path& dir, const CFirmwareSigningKey& key,
                                        std::uint64_t notAfter);

// The same, the snapshot valid for kDefaultSnapshotDays from now.
std::vector<std::string> SignRepository(const std::filesystem::path& dir, const CFirmwareSigningKey& key);

// Writes `bytes` to `path` as ReplaceFileDurably does; false when it failed.
bool WriteSignedFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// The keys of a PEM file of public keys (--public-key); nothing and why
// when it holds no key or one that is not P-256.
std::optional<FirmwareTrust> LoadFirmwareTrust(const std::filesystem::path& pem, std::string* error = nullptr);

// "sign --key PRIVATE.pem [--expires DAYS] REPOSITORY": signs the repository
// in `dir` with the key in `keyFile`, its snapshot valid for `expiresDays`
// from now, and says so on `out`, or names every problem on `err`; warns on
// `err` when others than its owner may read the key file.
// Returns the exit status: 0 signed, 1 a problem.
int RunSignCommand(const std::filesystem::path& keyFile, const std::filesystem::path& dir, std::ostream& out,
                   std::ostream& err, unsigned expiresDays = kDefaultSnapshotDays);

}  // namespace torvik
