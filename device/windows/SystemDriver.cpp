#include "device/DriverFactory.h"
#include "device/windows/D2xxDriver.h"

namespace torvik {

// The D2XX driver with its default clock, library name and timer resolution.
std::unique_ptr<IDeviceDriver> MakeSystemDeviceDriver() { return std::make_unique<CD2xxDriver>(); }

}  // namespace torvik
