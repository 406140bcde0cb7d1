#pragma once
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ProgramDirectory.h"
#include "simulator/DriverRecorder.h"
#include "tests/support/TestFiles.h"
#include "tests/workflows/SignedSamples.h"
#include "tests/workflows/UpdateRig.h"
#include "update_server/ReplyBuilder.h"

namespace torvik::test {

// A signed repository served on loopback with answers a test may change, the
// workflows of a build trusting `trust`, the interface behind a recorder on
// hardware the sample fits, the trace in a folder of its own.
class CSignedChoiceRig : public WorkflowHarness {
public:
    using Tamper = std::function<void(const ParsedRequest&, std::vector<Bytes>&)>;

    CSignedChoiceRig() {
        device.SetHardwareVersion("HW-A3");
        OverrideProgramDirectory(traceDir.path().string() + "/");
    }
    ~CSignedChoiceRig() { OverrideProgramDirectory(""); }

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

    // The trace lines that begin with `prefix`.
    std::vector<std::string> TraceLines(const std::string& prefix) const {
        std::vector<std::string> lines;
        for (const std::string& line : TraceTexts(traceDir.path() / "log.bin"))
            if (line.starts_with(prefix)) lines.push_back(line);
        return lines;
    }

    // No programming and no information write reached the interface.
    void ExpectNothingWritten(const std::string& firmwareBefore) const {
        const auto codes = recorder.CommandCodes();
        for (const int written : {0xA0, 0xA4, 0xA5, 0xA6, 0xAB}) {
            EXPECT_EQ(std::count(codes.begin(), codes.end(), written), 0) << std::hex << written;
        }
        EXPECT_TRUE(device.ProgramRuns().empty());
        EXPECT_EQ(device.FirmwareVersion(), firmwareBefore);
    }

    // Refused with failure 15 and one trace line beginning with `why`.
    void ExpectRefused(const std::string& why) const {
        const auto statuses = dialog.Statuses();
        EXPECT_NE(std::find(statuses.begin(), statuses.end(), u"固件校验失败.(15)"), statuses.end());
        const auto refusals = TraceLines("Firmware refused: ");
        ASSERT_EQ(refusals.size(), 1u);
        EXPECT_TRUE(refusals[0].starts_with("Firmware refused: " + why)) << refusals[0];
    }

    CVirtualCalendar calendar;
    // Where the workflows remember release-key lists; none: the trace's folder.
    IKeyListMemory* keyLists = nullptr;
    CTempDir traceDir;
    CDriverRecorder recorder{device};
    std::unique_ptr<CScriptedServer> scripted;
};

// `change` applied to the answers of request kind `kind` only.
inline CSignedChoiceRig::Tamper OnKind(std::uint8_t kind, CSignedChoiceRig::Tamper change) {
    return [kind, change = std::move(change)](const ParsedRequest& request, std::vector<Bytes>& records) {
        if (KindOf(request) == kind) change(request, records);
    };
}

}  // namespace torvik::test
