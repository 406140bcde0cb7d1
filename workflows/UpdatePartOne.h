#pragma once
#include <cstdint>
#include <optional>

#include "device/DeviceLink.h"
#include "update_client/UpdateServerClient.h"
#include "wire/update/UpdateIdentity.h"
#include "workflows/PartOneFetch.h"
#include "workflows/StageProgress.h"
#include "workflows/UpdateFailure.h"
#include "workflows/WorkflowContext.h"

namespace torvik {

// Writing part one into the interface: one programming run in area 2, every
// record with up to 5 attempts and 500 ms after each refusal. The bar follows
// the records written; the status line (elapsed time since `startTick`) and
// ShowProgress at most once a second, `refreshTick` being the last time they
// were. `progress` is told the size and each record's bytes once accepted.
// Fails with PartOneFailed, or Interrupted when the context's stop was
// requested. Traces nothing of its own.

// Fetches part one as it writes it: the status "contacting the server", kind
// 03 for the size (0 or no record fails before anything is written), then
// kind 02 for each chunk of up to 1 MiB, whose records are written as they
// come.
std::optional<UpdateFailure> UpdatePartOne(const WorkflowContext& context, CUpdateServerClient& client,
                                           CDeviceLink& link, const UpdateIdentity& identity, std::uint32_t startTick,
                                           std::uint32_t& refreshTick, CStageProgress& progress);

// Writes a part one already fetched and checked.
std::optional<UpdateFailure> WriteHeldPartOne(const WorkflowContext& context, CDeviceLink& link,
                                              const HeldPartOne& partOne, std::uint32_t startTick,
                                              std::uint32_t& refreshTick, CStageProgress& progress);

}  // namespace torvik
