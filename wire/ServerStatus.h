#pragma once
#include <cstdint>

namespace torvik {

// Result of an exchange with the update server.
using ServerStatus = std::int32_t;

inline constexpr ServerStatus ServerOk = 0;
inline constexpr ServerStatus ServerBadReply = 240;
inline constexpr ServerStatus ServerTransferFailed = 0x2A00;
inline constexpr ServerStatus ServerNoSocket = -1;

}  // namespace torvik
