#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "trust/FirmwareTrust.h"
#include "update_server/FirmwareRepository.h"
#include "wire/update/FirmwareManifest.h"

namespace torvik {

// The manifest of `version` as this server serves it (its replies to kinds
// 03, 02 and 07), naming the key `keyId`; nothing when the platform cannot hash.
std::optional<FirmwareManifest> DescribeVersion(const FirmwareRepository& repository, const FirmwareVersion& version,
                                                const KeyId& keyId);

// Every problem with the signatures of `repository`, one text each: a version
// without a signed manifest, one whose manifest is not signed by a key of
// `trust` or does not describe what is served. Empty when all verify.
std::vector<std::string> CheckSignatures(const FirmwareRepository& repository, const FirmwareTrust& trust);

}  // namespace torvik
