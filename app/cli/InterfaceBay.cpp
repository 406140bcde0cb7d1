/*
 * Gathers every device that each driver lists under one USB description, and records which driver
 * listed it so that Pin can later build a driver bound to that device's serial.
 */
#include "app/cli/InterfaceBay.h"

#include "device/SerialPinnedDriver.h"

namespace torvik::cli {
namespace {

// The USB description the device link opens.
constexpr std::string_view kDescription = "Torvik";

}  // namespace

CInterfaceBay::CInterfaceBay(std::vector<std::reference_wrapper<IDeviceDriver>> drivers)
    : drivers_(std::move(drivers)) {}

std::vector<FoundInterface> CInterfaceBay::List() {
    std::vector<FoundInterface> found;
    for (std::size_t d = 0; d < drivers_.size(); ++d) {
        std::vector<DriverDeviceEntry> devices;
        // A driver whose listing fails is skipped, so its devices go missing instead of the whole
        // list failing.
        if (drivers_[d].get().ListDevices(kDescription, devices) != DriverOk) continue;
        for (DriverDeviceEntry& device : devices) found.push_back(FoundInterface{std::move(device), d});
    }
    return found;
}

std::unique_ptr<IDeviceDriver> CInterfaceBay::Pin(const FoundInterface& found) {
    return std::make_unique<CSerialPinnedDriver>(drivers_.at(found.driver).get(), found.entry.serial);
}

}  // namespace torvik::cli
