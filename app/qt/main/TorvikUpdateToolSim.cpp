// The update tool on a simulated interface, for trying it without hardware:
// a fresh unit with an old firmware version behind a line paced at 115200 baud.
// It talks to the update server of the build setting, like the real tool.
#include <clocale>
#include <cstdio>
#include <memory>

#include "app/qt/QtBeep.h"
#include "app/qt/TorvikUpdateToolApp.h"
#include "platform/Clock.h"
#include "simulator/DemoUnit.h"
#include "simulator/SimulatedInterface.h"
#include "update_client/ServerSettings.h"
#include "workflows/UpdateWorkflows.h"

int main(int argc, char** argv) {
    std::setlocale(LC_ALL, "");
    torvik::CTorvikUpdateToolApp app(argc, argv);
    std::fputs("TorvikUpdateToolSim: using a simulated interface, not a real one\n", stderr);

    torvik::IClock& clock = torvik::SystemClock();
    torvik::CSimulatedInterface device(clock, torvik::CSimulatedInterface::Pacing::kWire115200);
    torvik::SetUpDemoUnit(device);

    torvik::CQtBeep beep(clock);
    app.InitInstance(clock, [&](torvik::IDialogControls& controls) {
        return std::make_unique<torvik::CUpdateWorkflows>(controls, device, clock, beep, torvik::ServerSettings{});
    });
    return 0;
}
