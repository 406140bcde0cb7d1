// The native dialog with sample content (catalogue and device readout), for
// the screenshot under Wine: scripts/screenshot-windows.sh.
#include <windows.h>

#include <memory>

#include "app/ControlIds.h"
#include "app/win32/TorvikUpdateToolApp.h"
#include "platform/Clock.h"
#include "tools/SampleTasks.h"

namespace {

// The catalogue, then the readout a user would ask for next.
class CatalogueAndReadout final : public torvik::ITaskSet {
public:
    explicit CatalogueAndReadout(torvik::IDialogControls& controls) : sample_(controls) {}
    void CatalogueTask() override {
        sample_.CatalogueTask();
        sample_.DeviceInfoTask();
    }
    void DeviceInfoTask() override { sample_.DeviceInfoTask(); }
    void UpdateTask(bool fontLibrary, bool parameters) override { sample_.UpdateTask(fontLibrary, parameters); }
    void LogTask() override { sample_.LogTask(); }

private:
    torvik::SampleTasks sample_;
};

}  // namespace

int main() {
    torvik::VirtualClock clock;
    torvik::CTorvikUpdateToolApp app;
    app.InitInstance(clock,
                     [](torvik::IDialogControls& controls) { return std::make_unique<CatalogueAndReadout>(controls); });
    return 0;
}
