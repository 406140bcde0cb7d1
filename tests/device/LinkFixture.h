#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "device/DeviceLink.h"
#include "platform/Clock.h"
#include "simulator/SimulatedInterface.h"
#include "tests/support/TestFiles.h"

namespace torvik::test {

// A link on the simulated interface in virtual time, with the trace and the
// device-log files going to a fresh directory.
class LinkFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Texts of the trace lines written so far (stamp columns cut off).
    std::vector<std::string> TraceLines() const;
    // Raw bytes of a file in the program directory; empty when missing.
    std::vector<std::uint8_t> FileBytes(const std::string& name) const;
    bool FileExists(const std::string& name) const;

    // Opens the link and forgets what the opening did on the device's record.
    void OpenFresh();
    std::uint32_t Now() { return clock.TickCount(); }

    CTempDir tempDir;
    std::string directory;  // with trailing '/'
    CVirtualClock clock;
    CSimulatedInterface device{clock};
    CDeviceLink link{device, clock};
};

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values);

}  // namespace torvik::test
