#pragma once
// The test side of our ftd2xx.dll: what the tests call besides the D2XX entry
// points to drive the simulated interface behind it and read its record.
#include <cstddef>
#include <cstdint>

extern "C" {

using TorvikFakeTickFn = std::uint32_t (*)(void* context);
using TorvikFakeSleepFn = void (*)(void* context, std::uint32_t milliseconds);

// A fresh interface (attached, description "Torvik") on the given clock, and
// an empty record.
typedef void (*TorvikFakeResetFn)(void* context, TorvikFakeTickFn tick, TorvikFakeSleepFn sleep);
// Attaches (true) or detaches (false) the interface.
typedef void (*TorvikFakePlugFn)(bool attached);
// The recorded D2XX calls, one text each, in call order.
typedef std::size_t (*TorvikFakeCallCountFn)();
// Copies call `index` into `text` (terminated, cut to `capacity`); its length.
typedef std::size_t (*TorvikFakeCallTextFn)(std::size_t index, char* text, std::size_t capacity);
// Forgets the recorded calls.
typedef void (*TorvikFakeClearFn)();
// From now on FT_Read and FT_GetStatus give these statuses (0: their own).
typedef void (*TorvikFakeFailFn)(unsigned long readStatus, unsigned long getStatusStatus);
// Every later reply arrives this long after its request, on the fake's clock.
typedef void (*TorvikFakeDelayRepliesFn)(std::uint32_t milliseconds);
}
