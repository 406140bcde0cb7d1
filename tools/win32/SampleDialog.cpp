// The native dialog as the simulated tool shows it after the catalogue and a
// device readout, for the screenshot under Wine (scripts/screenshot-windows.sh):
//   torvik_sample_dialog --create-sample DIR   the sample repository, in this
//                                              build's code page
//   torvik_sample_dialog PORT                  the demo unit and the reference
//                                              server at 127.0.0.1:PORT
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/core/ControlIds.h"
#include "app/win32/TorvikUpdateToolApp.h"
#include "platform/Beep.h"
#include "platform/Clock.h"
#include "simulator/DemoUnit.h"
#include "simulator/SimulatedInterface.h"
#include "update_client/ServerSettings.h"
#include "update_server/SampleRepository.h"
#include "workflows/UpdateWorkflows.h"

namespace {

// The catalogue, then the readout a user would ask for next.
class CCatalogueAndReadout final : public torvik::ITaskSet {
public:
    explicit CCatalogueAndReadout(std::unique_ptr<torvik::ITaskSet> tasks) : tasks_(std::move(tasks)) {}
    torvik::CatalogueOutcome CatalogueTask() override {
        torvik::CatalogueOutcome outcome = tasks_->CatalogueTask();
        tasks_->DeviceInfoTask();
        return outcome;
    }
    torvik::DeviceInfoOutcome DeviceInfoTask() override { return tasks_->DeviceInfoTask(); }
    torvik::UpdateOutcome UpdateTask(const torvik::UpdateChoice& choice) override { return tasks_->UpdateTask(choice); }
    torvik::LogOutcome LogTask() override { return tasks_->LogTask(); }

private:
    std::unique_ptr<torvik::ITaskSet> tasks_;
};

}  // namespace

int main() {
    if (__argc == 3 && std::strcmp(__argv[1], "--create-sample") == 0)
        return torvik::CreateSampleRepository(__argv[2]) ? 0 : 1;
    const int port = __argc == 2 ? std::atoi(__argv[1]) : 0;
    if (port <= 0 || port > 65535) return 2;

    torvik::IClock& clock = torvik::SystemClock();
    torvik::CSimulatedInterface device(clock, torvik::CSimulatedInterface::Pacing::kInstant);
    torvik::SetUpDemoUnit(device);
    torvik::CRecordingBeep beep;
    torvik::ServerSettings settings;
    settings.address = "127.0.0.1";
    settings.port = static_cast<std::uint16_t>(port);
    torvik::CTorvikUpdateToolApp app;
    app.InitInstance(clock, [&](torvik::IDialogControls& controls) {
        return std::make_unique<CCatalogueAndReadout>(
            std::make_unique<torvik::CUpdateWorkflows>(controls, device, clock, beep, settings));
    });
    return 0;
}
