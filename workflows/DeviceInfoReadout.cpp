#include <array>
#include <memory>

#include "wire/device/CommandPayloads.h"
#include "workflows/DeviceInfoText.h"
#include "workflows/ReplyText.h"
#include "workflows/UpdateWorkflows.h"
#include "workflows/WorkflowTexts.h"

namespace torvik {
namespace {

// 255 bytes of text and its zero byte; a longer text is cut by the link.
using DeviceTextBuffer = std::array<char, 256>;

}  // namespace

void UpdateWorkflows::DeviceInfoTask() {
    controls_.SetControlsEnabled(false);
    controls_.ShowStatus(std::u16string(texts::kReadingDeviceInfo));
    if (ReadDeviceInfo()) {
        controls_.SetProgress(0);
        controls_.ShowStatus(std::u16string(texts::kDeviceInfoRead));
    } else {
        controls_.ShowFailure(std::u16string(texts::kDeviceInfoFailed));
    }
    controls_.SetControlsEnabled(true);
}

bool UpdateWorkflows::ReadDeviceInfo() {
    std::u16string serial;
    std::u16string firmware;
    std::u16string hardware;
    bool ok = true;

    auto link = std::make_unique<CDeviceLink>(driver_, clock_, latencyTimerMs_);
    controls_.SetDeviceInfoText(u"");

    if (link->Open() != kDeviceOk) ok = false;
    if (ok) {
        // A link that does not come back fails the first query.
        link->ResetLink();
        DeviceTextBuffer buffer{};
        if (link->QueryInfo(kInfoSerialNumber, buffer) != kDeviceOk) {
            ok = false;
        } else {
            serial = EightBitText(std::span<const char>(buffer));
        }
        if (ok) {
            buffer.fill('\0');
            if (link->QueryInfo(kInfoFirmwareVersion, buffer) != kDeviceOk) {
                ok = false;
            } else {
                firmware = EightBitText(std::span<const char>(buffer));
                DeviceTextBuffer hardwareBuffer{};
                // An interface without a hardware version still counts as read.
                if (link->QueryInfo(kInfoHardwareVersion, hardwareBuffer) == kDeviceOk) {
                    hardware = EightBitText(std::span<const char>(hardwareBuffer));
                }
            }
        }
    }

    link->SendCode00();
    link->Close();
    link.reset();

    if (!ok) return false;
    controls_.SetDeviceInfoText(DeviceInfoText(serial, firmware, hardware));
    controls_.ShowStatus(std::u16string(texts::kDeviceInfoRead));
    return true;
}

}  // namespace torvik
