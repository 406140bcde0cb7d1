#pragma once
#include <memory>
#include <string>

#include "platform/Beep.h"
#include "platform/Clock.h"
#include "server/ServerSettings.h"
#include "simulator/SimulatedInterface.h"
#include "tests/workflows/RecordingDialog.h"
#include "update_server/UpdateServer.h"
#include "workflows/UpdateWorkflows.h"

namespace torvik::testing {

// The workflows wired to a recording dialog, the simulated interface and an
// update server on loopback, all on one virtual clock.
struct WorkflowHarness {
    VirtualClock clock{1000};
    SimulatedInterface device{clock};
    RecordingDialog dialog{clock};
    RecordingBeep beep;
    std::unique_ptr<UpdateServer> server;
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

    // Serves `repository` with the reference server and points the workflows at it.
    void Serve(std::shared_ptr<const FirmwareRepository> repository) {
        UpdateServerOptions options;
        options.address = "127.0.0.1";
        options.port = 0;
        options.threads = 2;
        server = std::make_unique<UpdateServer>(std::move(repository), options);
        UsePort(server->Port());
    }

    void UsePort(std::uint16_t port) {
        workflows = std::make_unique<CUpdateWorkflows>(dialog, device, clock, beep, Loopback(port));
    }

    // Selects `version` in the dialog's list, as the catalogue would have.
    void Choose(const std::u16string& version) { dialog.SetVersions({version}, 0); }
};

}  // namespace torvik::testing
