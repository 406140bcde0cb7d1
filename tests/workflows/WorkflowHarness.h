#pragma once
#include <memory>
#include <stop_token>
#include <string>

#include "platform/Beep.h"
#include "platform/Clock.h"
#include "simulator/SimulatedInterface.h"
#include "tests/workflows/ProgressLog.h"
#include "tests/workflows/RecordingDialog.h"
#include "tests/workflows/ReferenceServer.h"
#include "update_client/ServerSettings.h"
#include "workflows/UpdateWorkflows.h"

namespace torvik::test {

// The workflows wired to a recording dialog, the simulated interface and an
// update server on loopback, all on one virtual clock; their progress
// events recorded, their stop in the test's hand.
struct WorkflowHarness {
    CVirtualClock clock{1000};
    CSimulatedInterface device{clock};
    CRecordingDialog dialog{clock};
    CRecordingBeep beep;
    CProgressLog progress;
    std::stop_source stop;
    std::unique_ptr<ReferenceServer> server;
    std::unique_ptr<CUpdateWorkflows> workflows;

    WorkflowHarness() {
        device.SetSerial("TV12345678");
        device.SetFirmwareVersion("V1.00");
        device.SetHardwareVersion("HW-3");
    }

    static ServerSettings Loopback(std::uint16_t port) {
        ServerSettings settings;
        settings.address = "127.0.0.1";
        settings.port = port;
        settings.receiveLimitMs = 10000;
        return settings;
    }

    // Points the workflows at the reference server serving `repository` (see
    // StartReferenceServer) and gives back the repository it really serves.
    std::shared_ptr<const FirmwareRepository> Serve(std::shared_ptr<const FirmwareRepository> repository) {
        server = StartReferenceServer(std::move(repository));
        UsePort(server->Port());
        return server->Served();
    }

    void UsePort(std::uint16_t port) {
        workflows = std::make_unique<CUpdateWorkflows>(WorkflowContext{dialog, device, clock, beep, Loopback(port),
                                                                       FirmwareTrust{}, BuiltLatencyTimerMs(), progress,
                                                                       stop.get_token()});
    }

    // Selects `version` in the dialog's list, as the catalogue would have.
    void Choose(const std::u16string& version) { dialog.SetVersions({version}, 0); }

    // What a click on an update button writing these parts asks for: the
    // version the list shows, judged now.
    UpdateChoice Clicked(bool fontLibrary, bool parameters) {
        return UpdateChoice{{fontLibrary, parameters}, ChooseVersion(dialog.VersionText())};
    }
    // The update task of that click.
    UpdateOutcome Update(bool fontLibrary, bool parameters) {
        return workflows->UpdateTask(Clicked(fontLibrary, parameters));
    }
};

}  // namespace torvik::test
