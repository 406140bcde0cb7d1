#include "workflows/DeviceInfoReadout.h"

#include <memory>

#include "device/DeviceLink.h"
#include "wire/device/CommandPayloads.h"
#include "workflows/DeviceInfoText.h"
#include "workflows/ReplyText.h"
#include "workflows/WorkflowTexts.h"

namespace torvik {

bool CDeviceInfoReadout::ReadDeviceInfo() {
    std::u16string serial;
    std::u16string firmware;
    std::u16string hardware;
    bool ok = true;

    auto link = std::make_unique<CDeviceLink>(context_.driver, context_.clock, context_.latencyTimerMs);
    context_.controls.SetDeviceInfoText(u"");

    if (link->Open() != DeviceOk) ok = false;
    if (ok) {
        // A link that does not come back fails the first query.
        link->ResetLink();
        DeviceTextBuffer buffer{};
        if (link->QueryInfo(kInfoSerialNumber, buffer) != DeviceOk) {
            ok = false;
        } else {
            serial = EightBitText(std::span<const char>(buffer));
        }
        if (ok) {
            buffer.fill('\0');
            if (link->QueryInfo(kInfoFirmwareVersion, buffer) != DeviceOk) {
                ok = false;
            } else {
                firmware = EightBitText(std::span<const char>(buffer));
                DeviceTextBuffer hardwareBuffer{};
                // An interface without a hardware version still counts as read.
                if (link->QueryInfo(kInfoHardwareVersion, hardwareBuffer) == DeviceOk) {
                    hardware = EightBitText(std::span<const char>(hardwareBuffer));
                }
            }
        }
    }

    link->SendCode00();
    link->Close();
    link.reset();

    if (!ok) return false;
    context_.controls.SetDeviceInfoText(DeviceInfoText(serial, firmware, hardware));
    context_.controls.ShowStatus(std::u16string(texts::kDeviceInfoRead));
    return true;
}

}  // namespace torvik
