/*
 * Builds the device-information box text by appending each label, a CRLF, its value and a blank
 * line, with no blank line after the hardware value.
 */
#include "workflows/DeviceInfoText.h"

#include "workflows/WorkflowTexts.h"

namespace torvik {

std::u16string DeviceInfoText(const std::u16string& serial, const std::u16string& firmware,
                              const std::u16string& hardware) {
    std::u16string text;
    text.append(texts::kSerialLabel).append(u"\r\n").append(serial).append(u"\r\n\r\n");
    text.append(texts::kFirmwareLabel).append(u"\r\n").append(firmware).append(u"\r\n\r\n");
    text.append(texts::kHardwareLabel).append(u"\r\n").append(hardware);
    return text;
}

}  // namespace torvik
