#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "trust/FirmwareTrust.h"
#include "wire/update/CatalogueSnapshot.h"
#include "wire/update/FirmwareManifest.h"

namespace torvik {

// What a build with firmware keys lets a catalogue offer and an update
// write. Every check gives a reason in `why` ("snapshot expired", "version
// list", ...) for the trace line when it refuses.

// The keys a build with root keys trusts at `now` (UTC seconds): its own
// keys and those of the release-key list `signedKeyList` that are usable
// then, with the list's revoked and expired keys withheld (its own ones too);
// the roots and the floor as the build has them. Nothing when the list does
// not verify with a root ("key list: signature", ...). A build without
// roots gets its own trust unchanged and the list is not looked at.
std::optional<FirmwareTrust> TrustAt(const FirmwareTrust& build, std::span<const std::uint8_t> signedKeyList,
                                     std::int64_t now, std::string& why);

// A signed snapshot checked as CheckCatalogueSnapshot does ("snapshot: key
// id ...") and not past its "not after" at `now` ("snapshot expired").
std::optional<CatalogueSnapshot> CheckCurrentSnapshot(const FirmwareTrust& trust, std::span<const std::uint8_t> bytes,
                                                      std::int64_t now, std::string& why);

// Whether the catalogue replies say what the snapshot holds: the release
// notes (kind 04's records 1.., hashed as they join), and the version list
// in the same order, the internal-test list when `internal`. A platform that
// cannot hash fails ("release notes").
bool CatalogueAgrees(const CatalogueSnapshot& snapshot, std::span<const std::string> infoPieces,
                     std::span<const std::string> versions, bool internal, std::string& why);

// Where a verified manifest is to be written.
struct InstallTarget {
    std::string_view version;   // the chosen name, whole
    bool internalList = false;  // the internal-test list was asked for
    std::string_view hardware;  // as QueryInfo(2) read it
    VersionField installed{};   // the firmware field QueryInfo(1) read
};

enum class ManifestVerdict {
    Accepted,
    Older,    // below the installed firmware's security version: only when the user says so
    Refused,  // never
};

// A verified manifest against the snapshot and the interface, in this
// order: format 2, its whole name the chosen one, the snapshot's entry for
// that name and the manifest's binding alike, the channel (internal only
// with the internal-test list), the hardware listed, the build's floor, and
// last whether it goes below the security version of the installed firmware
// (its 5-byte field looked up in the snapshot; the highest when several
// names share it; unknown firmware is not compared).
ManifestVerdict JudgeManifest(const FirmwareManifest& manifest, const CatalogueSnapshot& snapshot,
                              const InstallTarget& target, std::uint32_t minSecurityVersion, std::string& why);

}  // namespace torvik
