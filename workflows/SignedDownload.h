#pragma once
#include <optional>

#include "trust/SignedCatalogue.h"
#include "update_client/UpdateServerClient.h"
#include "wire/update/UpdateIdentity.h"
#include "workflows/PartOneFetch.h"
#include "workflows/UpdateFailure.h"
#include "workflows/WorkflowContext.h"

namespace torvik {

// Everything a signed update writes, fetched and checked before the first
// write: the release-key list and the catalogue snapshot
// (FetchVerifiedCatalogue); kind 08 for the selected version's signed
// manifest, checked against the keys trusted now and judged against the
// snapshot and `target` (JudgeManifest; a version older than the installed
// one only when the context's allowOlder says so, with the trace line
// "Firmware older than installed, allowed: "); part one's size and every chunk (held in
// `partOne`); kind 07 with its layout and parameter block (in `partTwo`,
// borrowed from the client until its next call); each compared with the
// manifest.
// A manifest missing, unsigned by a trusted key or not matching, or any part
// not matching, fails with FirmwareRefused and traces one line
// "Firmware refused: " naming what did not match. Part one that cannot be
// fetched fails with PartOneFailed, part two as FetchPartTwo fails. Waits only in the exchanges.
std::optional<UpdateFailure> FetchVerifiedFirmware(const WorkflowContext& context, CUpdateServerClient& client,
                                                   const UpdateIdentity& identity, const InstallTarget& target,
                                                   const DeviceInfo& device, const std::u16string& version,
                                                   PartTwoReply& partTwo, HeldPartOne& partOne);

}  // namespace torvik
