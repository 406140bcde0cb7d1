#pragma once
#include <string>

namespace torvik {

// The interface's identity texts as it answers them, in UTF-16. A text the
// interface did not give is empty.
struct DeviceInfo {
    std::u16string serial;
    std::u16string firmware;
    std::u16string hardware;

    friend bool operator==(const DeviceInfo&, const DeviceInfo&) = default;
};

}  // namespace torvik
