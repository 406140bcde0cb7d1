#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "trust/FirmwareTrust.h"
#include "wire/update/CatalogueSnapshot.h"
#include "wire/update/ReleaseKeyList.h"

namespace torvik {

// A signed catalogue snapshot as received, checked in this order: its
// layout, its key id among `trust`, the low s of its signature (HasLowS),
// its signature. Gives the snapshot, or nothing with `mismatch` naming the
// first check that failed ("snapshot length", "key id 0011223344556677",
// "signature with a high s", "signature", ...). Whether it has
// expired is the caller's to judge against its own clock.
std::optional<CatalogueSnapshot> CheckCatalogueSnapshot(const FirmwareTrust& trust, std::span<const std::uint8_t> bytes,
                                                        std::string& mismatch);

// A signed release-key list as received, checked in this order: its layout,
// its root key id among `roots`, the low s and the validity of the root's
// signature, and that each listed
// key id is that of its point ("key id of 0011223344556677").
std::optional<ReleaseKeyList> CheckReleaseKeyList(const FirmwareTrust& roots, std::span<const std::uint8_t> bytes,
                                                  std::string& mismatch);

// The keys of `list` usable at `now` (UTC seconds): listed, not revoked,
// not past their time.
FirmwareTrust UsableReleaseKeys(const ReleaseKeyList& list, std::int64_t now);

}  // namespace torvik
