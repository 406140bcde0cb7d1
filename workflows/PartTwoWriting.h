#pragma once
#include <cstdint>

#include "device/DeviceLink.h"
#include "wire/update/UpdateIdentity.h"
#include "wire/update/UpdateReplies.h"
#include "workflows/UpdateFailures.h"
#include "workflows/WorkflowContext.h"

namespace torvik {

// Writing a fetched part two and the parameter part. Each record is offered
// up to six times, 1000 ms apart. Both fail with kBeginProgramRefused,
// kPrepareProgramRefused, kRecordRefused or kEndProgramRefused; neither
// traces anything of its own.

// BeginProgram(1), PrepareProgram, the records with the bar spread over
// `progressFrom`..`progressTo` and the status line (elapsed time since
// `startTick`) and ShowProgress at most every 300 ms after `refreshTick`,
// then EndProgram. A short record 0 then has the selected version written
// into the interface (its result not judged).
StepFailure WritePartTwo(const WorkflowContext& context, CDeviceLink& link, const PartTwoReply& reply,
                         const UpdateIdentity& identity, std::uint32_t startTick, std::uint32_t& refreshTick,
                         std::int32_t progressFrom, std::int32_t progressTo);

// ResetWithCode2B, SendWake and WriteInfo of the parameter block (either
// refused fails with an empty text), then BeginProgram(1), PrepareProgram, the
// records and EndProgram; the bar is left as it stands.
StepFailure WriteParameterPart(const WorkflowContext& context, CDeviceLink& link, const PartTwoReply& reply);

}  // namespace torvik
