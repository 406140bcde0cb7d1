// The device-information readout and its task against the simulated interface.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/workflows/DeviceTrace.h"
#include "tests/workflows/WorkflowHarness.h"
#include "workflows/DeviceInfoReadout.h"
#include "workflows/WorkflowTexts.h"

namespace torvik::test {
namespace {

using Kind = DialogCall::Kind;
using Strings = std::vector<std::string>;

// Port 1 is enough because the readout talks only to the simulated device.
class DeviceInfo : public ::testing::Test {
protected:
    DeviceInfo() { rig.UsePort(1); }  // the readout never asks the server
    WorkflowHarness rig;
};

// Progress is set to 40 beforehand to show that the task sets it back to 0. The success text
// appears twice after the fetching text.
TEST_F(DeviceInfo, TaskShowsTheThreeTextsAndReportsSuccess) {
    rig.dialog.SetProgress(40);
    rig.dialog.ClearCalls();
    const DeviceInfoOutcome outcome = rig.workflows->DeviceInfoTask();

    EXPECT_TRUE(outcome.Succeeded());
    EXPECT_EQ(outcome.device, (torvik::DeviceInfo{u"TV12345678", u"V1.00", u"HW-3"}));
    EXPECT_EQ(rig.dialog.DeviceInfo(), u"序列号：\r\nTV12345678\r\n\r\n固件版本：\r\nV1.00\r\n\r\n硬件版本：\r\nHW-3");
    EXPECT_EQ(rig.dialog.Statuses(),
              (std::vector<std::u16string>{u"正在获取设备信息...", u"获取设备信息成功", u"获取设备信息成功"}));
    EXPECT_EQ(rig.dialog.Position(), 0);
    EXPECT_TRUE(rig.dialog.Calls(Kind::ShowFailure).empty());

    const auto enables = rig.dialog.Calls(Kind::SetControlsEnabled);
    ASSERT_EQ(enables.size(), 2u);
    EXPECT_EQ(enables.front().value, 0);
    EXPECT_EQ(enables.back().value, 1);
    EXPECT_EQ(enables.front().order, rig.dialog.Calls().front().order) << "disabling comes first";
    EXPECT_EQ(enables.back().order, rig.dialog.Calls().back().order) << "enabling comes last";

    // Serial, firmware, hardware; then the short control frame, and the link is closed.
    EXPECT_EQ(DeviceTrace(rig.device), (Strings{"A1 01", "A1 85", "A1 02", "ctl 00"}));
    EXPECT_FALSE(rig.device.IsOpen());
}

// A missing hardware version still counts as success, with an empty line under its heading.
TEST_F(DeviceInfo, MissingHardwareVersionLeavesItsLineEmpty) {
    rig.device.SetHardwareVersion(std::nullopt);
    EXPECT_TRUE(CDeviceInfoReadout(rig.workflows->Context()).ReadDeviceInfo().Succeeded());
    EXPECT_EQ(rig.dialog.DeviceInfo(), u"序列号：\r\nTV12345678\r\n\r\n固件版本：\r\nV1.00\r\n\r\n硬件版本：\r\n");
    EXPECT_EQ(rig.dialog.Status(), u"获取设备信息成功");
}

// The refused selector ends the queries there, yet the control frame is still sent and the link
// closed. The old box text is replaced by an empty one. One failure text is shown, and the
// controls end enabled.
TEST_F(DeviceInfo, FailedQueryStopsTheReadoutButClosesTheLink) {
    struct Case {
        const char* name;
        std::uint8_t refusedSelector;
        Strings trace;
        ReadoutFailure failure;
    };
    const std::vector<Case> cases = {
        {"serial number", 1, {"A1 01", "ctl 00"}, ReadoutFailure::SerialNumberUnread},
        {"firmware version", 133, {"A1 01", "A1 85", "ctl 00"}, ReadoutFailure::FirmwareVersionUnread},
    };
    for (const Case& c : cases) {
        WorkflowHarness local;
        local.UsePort(1);
        local.device.SetInfoText(c.refusedSelector, std::nullopt);
        local.dialog.SetDeviceInfoText(u"old text");
        local.dialog.ClearCalls();
        const DeviceInfoOutcome outcome = local.workflows->DeviceInfoTask();

        EXPECT_EQ(outcome.failure, c.failure) << c.name;
        EXPECT_EQ(outcome.device, torvik::DeviceInfo{}) << c.name;
        EXPECT_EQ(DeviceTrace(local.device), c.trace) << c.name;
        EXPECT_EQ(local.dialog.DeviceInfo(), u"") << c.name;
        EXPECT_FALSE(local.device.IsOpen()) << c.name;
        const auto failures = local.dialog.Calls(Kind::ShowFailure);
        ASSERT_EQ(failures.size(), 1u) << c.name;
        EXPECT_EQ(failures[0].text, u"获取设备信息失败") << c.name;
        EXPECT_EQ(local.dialog.Status(), u"获取设备信息失败") << c.name;
        EXPECT_EQ(local.dialog.Calls(Kind::SetControlsEnabled).back().value, 1) << c.name;
    }
}

// With no interface, the readout polls for 20 to 21 seconds of simulated clock and then gives up
// without writing a byte. It sets no status.
TEST_F(DeviceInfo, NoInterfaceGivesUpAfterTwentySecondsWithoutAFrame) {
    rig.device.Unplug();
    const std::uint32_t before = rig.clock.TickCount();
    EXPECT_EQ(CDeviceInfoReadout(rig.workflows->Context()).ReadDeviceInfo().failure, ReadoutFailure::DeviceNotFound);
    EXPECT_GE(rig.clock.TickCount() - before, 20000u);
    EXPECT_LT(rig.clock.TickCount() - before, 21000u);
    EXPECT_TRUE(rig.device.WrittenBytes().empty());
    EXPECT_EQ(rig.dialog.DeviceInfo(), u"");
    EXPECT_TRUE(rig.dialog.Statuses().empty()) << "the readout leaves a failure text to its task";
}

// A 255-byte text is shown whole, and a 300-byte one is cut to 255.
TEST_F(DeviceInfo, LongTextsAreShownUpTo255Bytes) {
    const std::string exact(255, 'S');
    const std::string tooLong(300, 'F');
    rig.device.SetSerial(exact);
    rig.device.SetFirmwareVersion(tooLong);
    ASSERT_TRUE(CDeviceInfoReadout(rig.workflows->Context()).ReadDeviceInfo().Succeeded());
    const std::u16string box = rig.dialog.DeviceInfo();
    EXPECT_NE(box.find(u"\r\n" + std::u16string(255, u'S') + u"\r\n"), std::u16string::npos);
    EXPECT_NE(box.find(u"\r\n" + std::u16string(255, u'F') + u"\r\n"), std::u16string::npos);
    EXPECT_EQ(box.find(std::u16string(256, u'F')), std::u16string::npos);
}

// Each readout opens the link again and first empties the box, so four box texts arrive: empty,
// first text, empty, second text.
TEST_F(DeviceInfo, EachReadoutStartsWithAnEmptyBoxAndItsOwnLink) {
    ASSERT_TRUE(CDeviceInfoReadout(rig.workflows->Context()).ReadDeviceInfo().Succeeded());
    rig.device.SetSerial("SECOND");
    const std::size_t opensBefore = rig.device.OpenCount();
    ASSERT_TRUE(CDeviceInfoReadout(rig.workflows->Context()).ReadDeviceInfo().Succeeded());
    EXPECT_GT(rig.device.OpenCount(), opensBefore);

    const auto boxes = rig.dialog.Calls(Kind::SetDeviceInfoText);
    ASSERT_EQ(boxes.size(), 4u);
    EXPECT_EQ(boxes[2].text, u"");
    EXPECT_NE(boxes[3].text.find(u"SECOND"), std::u16string::npos);
}

}  // namespace
}  // namespace torvik::test
