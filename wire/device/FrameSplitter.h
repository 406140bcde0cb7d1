#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace torvik {

// One thing the host wrote, as the interface reads it.
struct HostFrame {
    bool control = false;               // a 3-byte control frame 03 00 code
    std::uint8_t code = 0;              // control code, or first payload byte (0 when the payload is empty)
    std::vector<std::uint8_t> payload;  // frame payload; empty for control frames
    bool checkOk = true;                // the check byte matched (control frames have none)
};

// The interface's side of the frame layer: splits the bytes the host writes,
// in whatever pieces, into control frames and frames. A length word that
// cannot start either (below 5 and not 3, or beyond the frame area) drops
// everything held; a frame whose payload length is not N - 5 is skipped.
class CFrameSplitter {
public:
    void Append(std::span<const std::uint8_t> bytes);
    // The next whole control frame or frame; nothing until more bytes come.
    std::optional<HostFrame> Next();
    void Clear() { held_.clear(); }

private:
    std::vector<std::uint8_t> held_;  // bytes not yet forming a whole frame
};

}  // namespace torvik
