// The simulated tool as the dialog tests drive it: the demo unit answering at
// once instead of at 115200 baud, and the reference server the test run
// started, whose port is in the "port" file of %TORVIK_DIALOG_SERVER%. With
// --signed: a build trusting the test vendor key, on an interface that runs
// V2.11.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "app/win32/TorvikUpdateToolApp.h"
#include "platform/Beep.h"
#include "platform/Clock.h"
#include "simulator/DemoUnit.h"
#include "simulator/SimulatedInterface.h"
#include "tests/workflows/SignedSamples.h"
#include "update_client/ServerSettings.h"
#include "workflows/UpdateWorkflows.h"

namespace {

torvik::ServerSettings TestServer() {
    torvik::ServerSettings settings;
    const char* state = std::getenv("TORVIK_DIALOG_SERVER");
    int port = 0;
    if (state != nullptr && (std::ifstream(std::string(state) + "\\port") >> port) && port > 0 && port < 65536) {
        settings.port = static_cast<std::uint16_t>(port);
    }
    return settings;
}

}  // namespace

int main(int argc, char** argv) {
    const bool signedBuild = argc > 1 && std::string_view(argv[1]) == "--signed";
    torvik::IClock& clock = torvik::SystemClock();
    torvik::CSimulatedInterface device(clock, torvik::CSimulatedInterface::Pacing::kInstant);
    torvik::SetUpDemoUnit(device);
    if (signedBuild) device.SetFirmwareVersion("V2.11");
    const torvik::FirmwareTrust trust = signedBuild ? torvik::TestFirmwareTrust() : torvik::FirmwareTrust{};
    const torvik::ServerSettings settings = TestServer();
    torvik::CTorvikUpdateToolApp app;
    app.InitInstance(clock, [&](torvik::IDialogControls& controls) {
        return std::make_unique<torvik::CUpdateWorkflows>(controls, device, clock, torvik::SystemBeep(), settings,
                                                          trust);
    });
    return 0;
}
