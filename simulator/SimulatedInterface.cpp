#include "simulator/SimulatedInterface.h"

namespace torvik {

CSimulatedInterface::CSimulatedInterface(IClock& clock, Pacing pacing)
    // The host's calls go to the outermost part, the recorder.
    : CForwardingDriver(recorder_), line_(device_, clock, pacing), faults_(line_, clock), recorder_(faults_) {}

CSimulatedInterface::~CSimulatedInterface() = default;

}  // namespace torvik
