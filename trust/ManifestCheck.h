#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "trust/FirmwareTrust.h"
#include "wire/update/FirmwareManifest.h"

namespace torvik {

// A signed manifest as received, checked in this order: its layout, its key
// id among the trusted keys, its signature, and that it describes the version
// `expected` (the 5-byte field the request named). Gives the manifest, or
// nothing with `mismatch` naming the first check that failed ("signature
// length", "key id 0011223344556677", "signature", "version", ...).
std::optional<FirmwareManifest> CheckSignedManifest(const FirmwareTrust& trust, std::span<const std::uint8_t> bytes,
                                                    const VersionField& expected, std::string& mismatch);

}  // namespace torvik
