// The update tool on a simulated interface, for trying it without hardware:
// a fresh unit with an old firmware version behind a line paced at 115200
// baud. It talks to the update server of the build setting, like the real
// tool. The test build (TORVIK_SIM_UNPACED, TORVIK_SIM_SERVER_PORT) answers
// at once and talks to the tests' server.
#include <memory>

#include "app/win32/TorvikUpdateToolApp.h"
#include "platform/Beep.h"
#include "platform/Clock.h"
#include "simulator/DemoUnit.h"
#include "simulator/SimulatedInterface.h"
#include "update_client/ServerSettings.h"
#include "workflows/UpdateWorkflows.h"

namespace {

#ifdef TORVIK_SIM_UNPACED
constexpr auto kPacing = torvik::CSimulatedInterface::Pacing::kInstant;
#else
constexpr auto kPacing = torvik::CSimulatedInterface::Pacing::kWire115200;
#endif

torvik::ServerSettings Settings() {
    torvik::ServerSettings settings;
#ifdef TORVIK_SIM_SERVER_PORT
    settings.port = TORVIK_SIM_SERVER_PORT;
#endif
    return settings;
}

}  // namespace

int main() {
    torvik::IClock& clock = torvik::SystemClock();
    torvik::CSimulatedInterface device(clock, kPacing);
    torvik::SetUpDemoUnit(device);
    torvik::CTorvikUpdateToolApp app;
    app.InitInstance(clock, [&](torvik::IDialogControls& controls) {
        return std::make_unique<torvik::CUpdateWorkflows>(controls, device, clock, torvik::SystemBeep(), Settings());
    });
    return 0;
}
