#pragma once
#include <cstdint>

namespace torvik {

// Result of every device-link operation. Callers outside the link tell only 0
// from non-zero; other values are a driver status or the interface's own
// status byte from a QueryInfo reply.
using DeviceStatus = std::uint32_t;

inline constexpr DeviceStatus DeviceOk = 0;
inline constexpr DeviceStatus DeviceBadReply = 7;  // bad or missing reply, refused write
inline constexpr DeviceStatus DeviceNotOpen = 8;   // interface not found, link not open
inline constexpr DeviceStatus DeviceTimeout = 9;   // nothing received in time (frame layer only)

}  // namespace torvik
