#pragma once
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "device/DeviceDriver.h"

namespace torvik::cli {

// One interface found, and the driver that listed it.
struct FoundInterface {
    DriverDeviceEntry entry;
    std::size_t driver = 0;
};

// The interfaces the command can reach: every device its drivers list under
// the interface's USB description (the system's driver; or the simulated
// interfaces, one driver each).
class CInterfaceBay {
public:
    // `drivers` holds one at least.
    explicit CInterfaceBay(std::vector<std::reference_wrapper<IDeviceDriver>> drivers);

    // In the drivers' order, each driver's devices in its own order.
    std::vector<FoundInterface> List();
    // A driver that opens this interface and no other (by its chip serial).
    std::unique_ptr<IDeviceDriver> Pin(const FoundInterface& found);
    // The first driver, for workflows that reach no interface.
    IDeviceDriver& AnyDriver() { return drivers_.front().get(); }

private:
    std::vector<std::reference_wrapper<IDeviceDriver>> drivers_;
};

}  // namespace torvik::cli
