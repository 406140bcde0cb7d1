#pragma once
#include <array>
#include <string>

namespace torvik {

// A text the interface answers QueryInfo with: 255 bytes and its zero byte;
// a longer text is cut by the link.
using DeviceTextBuffer = std::array<char, 256>;

// Text of the device-information box: label line, value line and a blank line
// for serial number, firmware version and hardware version, in this order,
// with no blank line after the last value. Lines end in "\r\n".
std::u16string DeviceInfoText(const std::u16string& serial, const std::u16string& firmware,
                              const std::u16string& hardware);

}  // namespace torvik
