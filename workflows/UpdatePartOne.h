#pragma once
#include <cstdint>

#include "device/DeviceLink.h"
#include "update_client/UpdateServerClient.h"
#include "wire/update/UpdateIdentity.h"
#include "workflows/PartOneFetch.h"
#include "workflows/WorkflowContext.h"

namespace torvik {

// Writing part one into the interface: BeginProgram(2), PrepareProgram, every
// record with up to 5 attempts and 500 ms after each refusal, EndProgram.
// The bar follows the bytes written; the status line (elapsed time since
// `startTick`) and ShowProgress at most once a second, `refreshTick` being
// the last time they were. True when all of it went through; the caller
// names the failure. Traces nothing of its own.

// Fetches part one as it writes it: the status "contacting the server", kind
// 03 for the size (0 or no record fails before anything is written), then
// kind 02 for each chunk of up to 1 MiB, whose records are written as they
// come.
bool UpdatePartOne(const WorkflowContext& context, CUpdateServerClient& client, CDeviceLink& link,
                   const UpdateIdentity& identity, std::uint32_t startTick, std::uint32_t& refreshTick);

// Writes a part one already fetched and checked.
bool WriteHeldPartOne(const WorkflowContext& context, CDeviceLink& link, const HeldPartOne& partOne,
                      std::uint32_t startTick, std::uint32_t& refreshTick);

}  // namespace torvik
