// The update tool on the interface attached to this machine, through D2XX.
#include <memory>

#include "app/win32/TorvikUpdateToolApp.h"
#include "device/DriverFactory.h"
#include "platform/Beep.h"
#include "platform/Clock.h"
#include "update_client/ServerSettings.h"
#include "workflows/UpdateWorkflows.h"

int main() {
    torvik::IClock& clock = torvik::SystemClock();
    // Declared before app, so it is destroyed after it and stays valid for the factory below,
    // which captures it by reference.
    const std::unique_ptr<torvik::IDeviceDriver> driver = torvik::MakeSystemDeviceDriver();
    torvik::CTorvikUpdateToolApp app;
    // The workflows take the dialog's controls, so the app is handed a factory that receives them
    // instead of ready-made workflows.
    app.InitInstance(clock, [&](torvik::IDialogControls& controls) {
        // Default server settings; only the simulator's test build sets a port.
        return std::make_unique<torvik::CUpdateWorkflows>(controls, *driver, clock, torvik::SystemBeep(),
                                                          torvik::ServerSettings{});
    });
    return 0;
}
