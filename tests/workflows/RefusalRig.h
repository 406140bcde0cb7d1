#pragma once
#include <algorithm>
#include <string>
#include <vector>

#include "platform/ProgramDirectory.h"
#include "simulator/DriverRecorder.h"
#include "tests/support/TestFiles.h"
#include "tests/workflows/WorkflowHarness.h"

namespace torvik::test {

// The workflows' harness for updates a signed build may refuse: the
// interface behind a recorder, the trace in a folder of its own, and the
// checks that a refusal wrote nothing and said why.
class CRefusalRig : public WorkflowHarness {
public:
    CRefusalRig() { OverrideProgramDirectory(traceDir.path().string() + "/"); }
    ~CRefusalRig() { OverrideProgramDirectory(""); }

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

    CTempDir traceDir;
    CDriverRecorder recorder{device};
};

}  // namespace torvik::test
