#include "simulator/SimulatedInterface.h"

namespace torvik {

SimulatedInterface::SimulatedInterface(IClock& clock, Pacing pacing)
    // The host's calls go to the outermost part, the recorder.
    : ForwardingDriver(recorder_), line_(device_, clock, pacing), faults_(line_, clock), recorder_(faults_) {}

SimulatedInterface::~SimulatedInterface() = default;

}  // namespace torvik
