#pragma once
#include <cstdint>

namespace torvik {

// Result of an exchange with the update server, and of the typed client's
// reading of the reply. The OS error number behind a failed transfer is
// traced where it happens, never folded into this value.
using ServerStatus = std::int32_t;

inline constexpr ServerStatus ServerOk = 0;
inline constexpr ServerStatus ServerBadReply = 240;
inline constexpr ServerStatus ServerTransferFailed = 0x2A00;
inline constexpr ServerStatus ServerNoSocket = -1;

// Verdicts on a reply that arrived whole, given by the typed client and its
// decoders (an exchange itself never returns them).
inline constexpr ServerStatus ServerNoRecords = 241;          // a record count of 0 or less
inline constexpr ServerStatus ServerRefused = 242;            // exactly one record: the server's refusal
inline constexpr ServerStatus ServerEmptyPartOne = 243;       // a part one of 0 bytes
inline constexpr ServerStatus ServerShortLayout = 244;        // a part-two layout record under 16 bytes
inline constexpr ServerStatus ServerLayoutOutside = 245;      // a layout naming records the reply lacks
inline constexpr ServerStatus ServerBadParameterBlock = 246;  // a parameter block over its size
inline constexpr ServerStatus ServerBadManifest = 247;        // no manifest bytes, or too many

}  // namespace torvik
