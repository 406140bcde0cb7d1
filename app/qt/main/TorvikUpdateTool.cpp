// The update tool on the interface attached to this machine.
#include <clocale>
#include <memory>

#include "app/qt/QtBeep.h"
#include "app/qt/TorvikUpdateToolApp.h"
#include "device/DriverFactory.h"
#include "platform/Clock.h"
#include "update_client/ServerSettings.h"
#include "workflows/UpdateWorkflows.h"

int main(int argc, char** argv) {
    // The interface's and the server's 8-bit texts are in the user's character set.
    std::setlocale(LC_ALL, "");
    torvik::CTorvikUpdateToolApp app(argc, argv);

    torvik::IClock& clock = torvik::SystemClock();
    const std::unique_ptr<torvik::IDeviceDriver> driver = torvik::MakeSystemDeviceDriver();
    torvik::CQtBeep beep(clock);
    app.InitInstance(clock, [&](torvik::IDialogControls& controls) {
        return std::make_unique<torvik::CUpdateWorkflows>(controls, *driver, clock, beep, torvik::ServerSettings{});
    });
    return 0;
}
