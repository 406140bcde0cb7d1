#pragma once
#include <cstdint>
#include <functional>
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
// kind 02 for each chunk of up to 1 MiB on a thread beside the writing, each
// record written once it has arrived and the next chunk asked for once the
// reply before it is in. `allIn`, when set, is called once the last chunk's
// reply is in while records remain to be written, on this thread or a
// download's; the client is free for other calls from then on. A request still running when
// the writing ends early is dropped.
std::optional<UpdateFailure> UpdatePartOne(const WorkflowContext& context, CUpdateServerClient& client,
                                           CDeviceLink& link, const UpdateIdentity& identity, std::uint32_t startTick,
                                           std::uint32_t& refreshTick, CStageProgress& progress,
                                           const std::function<void()>& allIn = {});

// Writes a part one already fetched and checked.
std::optional<UpdateFailure> WriteHeldPartOne(const WorkflowContext& context, CDeviceLink& link,
                                              const HeldPartOne& partOne, std::uint32_t startTick,
                                              std::uint32_t& refreshTick, CStageProgress& progress);

}  // namespace torvik
