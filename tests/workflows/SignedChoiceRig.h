#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/workflows/RefusalRig.h"
#include "tests/workflows/SignedSamples.h"
#include "tests/workflows/UpdateRig.h"
#include "update_server/ReplyBuilder.h"

namespace torvik::test {

// A signed repository served on loopback with answers a test may change, the
// workflows of a build trusting `trust`, the interface on hardware the
// sample fits.
class CSignedChoiceRig : public CRefusalRig {
public:
    using Tamper = std::function<void(const ParsedRequest&, std::vector<Bytes>&)>;

    CSignedChoiceRig() { device.SetHardwareVersion("HW-A3"); }

    void Serve(std::shared_ptr<const FirmwareRepository> repository, FirmwareTrust trust, Tamper tamper = {},
               std::function<bool(const DeviceInfo&, const std::u16string&)> allowOlder = {}) {
        scripted = std::make_unique<CScriptedServer>([repository, tamper](const ParsedRequest& request) {
            std::vector<Bytes> records = AnswerRequest(*repository, request).records;
            if (tamper) tamper(request, records);
            return records;
        });
        WorkflowContext context{.controls = dialog,
                                .driver = recorder,
                                .clock = clock,
                                .beep = beep,
                                .settings = Loopback(scripted->Port()),
                                .trust = std::move(trust),
                                .latencyTimerMs = BuiltLatencyTimerMs(),
                                .allowOlder = std::move(allowOlder),
                                .calendar = calendar,
                                .keyLists = keyLists != nullptr ? *keyLists : ProgramKeyListMemory()};
        workflows = std::make_unique<CUpdateWorkflows>(std::move(context));
    }

    UpdateOutcome UpdateTo(const std::u16string& version, bool internalList) {
        dialog.SetInternalTest(internalList);
        Choose(version);
        return WorkflowHarness::Update(true, true);
    }

    CVirtualCalendar calendar;
    // Where the workflows remember release-key lists; none: the trace's folder.
    IKeyListMemory* keyLists = nullptr;
    std::unique_ptr<CScriptedServer> scripted;
};

// `change` applied to the answers of request kind `kind` only.
inline CSignedChoiceRig::Tamper OnKind(std::uint8_t kind, CSignedChoiceRig::Tamper change) {
    return [kind, change = std::move(change)](const ParsedRequest& request, std::vector<Bytes>& records) {
        if (KindOf(request) == kind) change(request, records);
    };
}

}  // namespace torvik::test
