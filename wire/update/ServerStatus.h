#pragma once
#include <cstdint>

namespace torvik {

// Result of an exchange with the update server.
using ServerStatus = std::int32_t;

inline constexpr ServerStatus kServerOk = 0;
inline constexpr ServerStatus kServerBadReply = 240;
inline constexpr ServerStatus kServerTransferFailed = 0x2A00;
inline constexpr ServerStatus kServerNoSocket = -1;

}  // namespace torvik
