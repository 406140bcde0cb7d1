#pragma once
#include "simulator/SimulatedInterface.h"

namespace torvik {

// Makes `device` the unit the simulated tool shows: a fresh one with an old
// firmware version and a short internal log.
void SetUpDemoUnit(CSimulatedInterface& device);

}  // namespace torvik
