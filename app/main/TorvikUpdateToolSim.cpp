// The update tool on a simulated interface, for trying it without hardware:
// a fresh unit with an old firmware version behind a line paced at 115200 baud.
// It talks to the update server of the build setting, like the real tool.
#include <clocale>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/QtBeep.h"
#include "app/TorvikUpdateToolApp.h"
#include "platform/Clock.h"
#include "server/ServerSettings.h"
#include "simulator/SimulatedInterface.h"
#include "workflows/UpdateWorkflows.h"

namespace {

std::vector<std::uint8_t> SampleLog() {
    const std::string text =
        "0000.000 power on, bios 1.02\r\n"
        "0000.412 line 115200 8N1\r\n"
        "0012.930 vehicle bus: no answer\r\n"
        "0013.001 idle\r\n";
    return {text.begin(), text.end()};
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    torvik::CTorvikUpdateToolApp app(argc, argv);
    std::fputs("TorvikUpdateToolSim: using a simulated interface, not a real one\n", stderr);

    torvik::IClock& clock = torvik::SystemClock();
    torvik::SimulatedInterface device(clock, torvik::SimulatedInterface::Pacing::kWire115200);
    device.SetSerial("TV20240001");
    device.SetFirmwareVersion("V2.01");
    device.SetHardwareVersion("HW-A3");
    device.SetLog(SampleLog(), 48);

    torvik::CQtBeep beep(clock);
    app.InitInstance(clock, [&](torvik::IDialogControls& controls) {
        return std::make_unique<torvik::CUpdateWorkflows>(controls, device, clock, beep, torvik::ServerSettings{});
    });
    return 0;
}
