/*
 * Gives the simulated interface fixed identity strings and a four-line text log, turned into
 * bytes, so the simulated tool always shows the same unit.
 */
#include "simulator/DemoUnit.h"

#include <cstdint>
#include <string>
#include <vector>

namespace torvik {

void SetUpDemoUnit(CSimulatedInterface& device) {
    device.SetSerial("TV20240001");
    device.SetFirmwareVersion("V2.01");
    device.SetHardwareVersion("HW-A3");
    const std::string log =
        "0000.000 power on, bios 1.02\r\n"
        "0000.412 line 115200 8N1\r\n"
        "0012.930 vehicle bus: no answer\r\n"
        "0013.001 idle\r\n";
    device.SetLog(std::vector<std::uint8_t>(log.begin(), log.end()), 48);
}

}  // namespace torvik
