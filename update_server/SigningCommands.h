#pragma once
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/FirmwareSigning.h"
#include "trust/FirmwareTrust.h"

namespace torvik {

// Writes the signed manifest of every version of the repository in `dir`,
// signed with `key`, into the version's folder (ReplaceFileDurably: 0644,
// on the disk, no ".new" file left), then loads the repository again and
// checks every signature with the key's public half. Every problem as one
// text (the repository does not load, a version cannot be signed or written,
// what was written does not verify); empty when all versions were signed.
std::vector<std::string> SignRepository(const std::filesystem::path& dir, const CFirmwareSigningKey& key);

// The keys of a PEM file of public keys (--public-key); nothing and why
// when it holds no key or one that is not P-256.
std::optional<FirmwareTrust> LoadFirmwareTrust(const std::filesystem::path& pem, std::string* error = nullptr);

// "sign --key PRIVATE.pem REPOSITORY": signs the repository in `dir` with the
// key in `keyFile` and says so on `out`, or names every problem on `err`;
// warns on `err` when others than its owner may read the key file.
// Returns the exit status: 0 signed, 1 a problem.
int RunSignCommand(const std::filesystem::path& keyFile, const std::filesystem::path& dir, std::ostream& out,
                   std::ostream& err);

}  // namespace torvik
