/*
 * Gives the Linux tty driver, with its default roots, as the system driver.
 */
#include "device/DriverFactory.h"
#include "device/linux/LinuxSerialDriver.h"

namespace torvik {

std::unique_ptr<IDeviceDriver> MakeSystemDeviceDriver() { return std::make_unique<CLinuxSerialDriver>(); }

}  // namespace torvik
