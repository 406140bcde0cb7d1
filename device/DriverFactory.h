#pragma once
#include <memory>

#include "device/DeviceDriver.h"

namespace torvik {

// The driver backend of the platform the program was built for.
std::unique_ptr<IDeviceDriver> MakeSystemDeviceDriver();

}  // namespace torvik
