#pragma once
#include "platform/TimerResolution.h"

namespace torvik {

// The machine's timer: a fine request is timeBeginPeriod(1), its release
// timeEndPeriod(1).
ITimerResolution& SystemTimerResolution();

}  // namespace torvik
