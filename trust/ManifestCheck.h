#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "trust/FirmwareTrust.h"
#include "wire/update/FirmwareManifest.h"

namespace torvik {

// A signed manifest as received, checked in this order: its layout, its key
// id among the trusted keys, the low s of its signature (HasLowS), its
// signature, and that it describes the version `expected` (the 5-byte field
// the request named). A library that cannot hash or verify fails the
// signature. Gives the manifest, or nothing with `mismatch` naming the first
// check that failed ("signature length", "key id 0011223344556677",
// "signature with a high s", "signature", "version", ...).
std::optional<FirmwareManifest> CheckSignedManifest(const FirmwareTrust& trust, std::span<const std::uint8_t> bytes,
                                                    const VersionField& expected, std::string& mismatch);

}  // namespace torvik
