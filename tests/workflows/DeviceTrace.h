#pragma once
#include <cstdio>
#include <string>
#include <vector>

#include "simulator/SimulatedInterface.h"

namespace torvik::test {

// What the interface received, as short words: "ctl 1A" for a control frame,
// "A1 85" for a query with its selector, "A5 01" for BeginProgram with its
// area, "A0 81" for WriteInfo with its selector, the bare code otherwise.
// Wake frames are left out.
inline std::vector<std::string> DeviceTrace(const CSimulatedInterface& device) {
    std::vector<std::string> out;
    for (const SimulatedReceived& r : device.History()) {
        char word[16];
        if (r.control) {
            std::snprintf(word, sizeof word, "ctl %02X", r.code);
        } else if (r.code == 0xF1) {
            continue;
        } else if ((r.code == 0xA1 || r.code == 0xA5 || r.code == 0xA0) && r.payload.size() >= 2) {
            std::snprintf(word, sizeof word, "%02X %02X", r.code, r.payload[1]);
        } else {
            std::snprintf(word, sizeof word, "%02X", r.code);
        }
        out.emplace_back(word);
    }
    return out;
}

// How many frames of `code` the interface received.
inline std::size_t CountFrames(const CSimulatedInterface& device, std::uint8_t code) {
    std::size_t n = 0;
    for (const SimulatedReceived& r : device.History()) {
        if (!r.control && r.code == code) ++n;
    }
    return n;
}

}  // namespace torvik::test
