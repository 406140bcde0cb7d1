#pragma once
#include <string>

namespace torvik {

// Text of the device-information box: label line, value line and a blank line
// for serial number, firmware version and hardware version, in this order,
// with no blank line after the last value. Lines end in "\r\n".
std::u16string DeviceInfoText(const std::u16string& serial, const std::u16string& firmware,
                              const std::u16string& hardware);

}  // namespace torvik
