#pragma once

#include "update_client/ServerRequest.h"
#include "workflows/PartOneFetch.h"
#include "workflows/PartTwoLayout.h"
#include "workflows/UpdateFailures.h"
#include "workflows/UpdateIdentity.h"
#include "workflows/WorkflowContext.h"

namespace torvik {

// Everything a signed update writes, fetched and checked before the first
// write: kind 08 for the selected version's signed manifest, checked against
// the context's trusted keys; part one's size and every chunk (held in
// `partOne`); kind 07 with its layout and parameter block (left in `request`,
// `layout` and `parameters`); each compared with the manifest.
// A manifest missing, unsigned by a trusted key or not matching, or any part
// not matching, fails with kFirmwareRefused and traces one line
// "Firmware refused: " naming what did not match. Part one that cannot be
// fetched fails with kPartOneFailed, part two as FetchPartTwo and ReadLayout
// fail. Waits only in the exchanges.
StepFailure FetchVerifiedFirmware(const WorkflowContext& context, CServerRequest& request,
                                  const UpdateIdentity& identity, PartTwoLayout& layout, ParameterBlock& parameters,
                                  HeldPartOne& partOne);

}  // namespace torvik
