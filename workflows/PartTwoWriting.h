#pragma once
#include <cstdint>
#include <optional>

#include "device/DeviceLink.h"
#include "wire/update/UpdateIdentity.h"
#include "wire/update/UpdateReplies.h"
#include "workflows/StageProgress.h"
#include "workflows/UpdateFailure.h"
#include "workflows/WorkflowContext.h"

namespace torvik {

// Writing a fetched part two and the parameter part, each one programming run
// in area 1 whose records are offered up to six times, 1000 ms apart. Both
// fail with BeginProgramRefused, PrepareProgramRefused, RecordRefused or
// EndProgramRefused, or Interrupted when the context's stop was requested;
// `progress` is told each record's bytes once accepted. Neither traces
// anything of its own.

// The records with the bar spread over `progressFrom`..`progressTo` and the
// status line (elapsed time since `startTick`) and ShowProgress at most every
// 300 ms after `refreshTick`. A short record 0 then has the selected version
// written into the interface (its result not judged).
std::optional<UpdateFailure> WritePartTwo(const WorkflowContext& context, CDeviceLink& link, const PartTwoReply& reply,
                                          const UpdateIdentity& identity, std::uint32_t startTick,
                                          std::uint32_t& refreshTick, std::int32_t progressFrom,
                                          std::int32_t progressTo, CStageProgress& progress);

// ResetWithCode2B (ParameterResetRefused), SendWake and WriteInfo of the
// parameter block (ParameterBlockRefused), then the run; the bar is left as
// it stands.
std::optional<UpdateFailure> WriteParameterPart(const WorkflowContext& context, CDeviceLink& link,
                                                const PartTwoReply& reply, CStageProgress& progress);

}  // namespace torvik
