#pragma once
#include <cstdint>

namespace torvik {

// Result of an exchange with the update server, and of the typed client's
// reading of the reply. The OS error number behind a failed transfer is
// traced where it happens, never folded into this value.
using ServerStatus = std::int32_t;

inline constexpr ServerStatus kServerOk = 0;
inline constexpr ServerStatus kServerBadReply = 240;
inline constexpr ServerStatus kServerTransferFailed = 0x2A00;
inline constexpr ServerStatus kServerNoSocket = -1;

// Verdicts on a reply that arrived whole, given by the typed client and its
// decoders (an exchange itself never returns them).
inline constexpr ServerStatus kServerNoRecords = 241;          // a record count of 0 or less
inline constexpr ServerStatus kServerRefused = 242;            // exactly one record: the server's refusal
inline constexpr ServerStatus kServerEmptyPartOne = 243;       // a part one of 0 bytes
inline constexpr ServerStatus kServerShortLayout = 244;        // a part-two layout record under 16 bytes
inline constexpr ServerStatus kServerLayoutOutside = 245;      // a layout naming records the reply lacks
inline constexpr ServerStatus kServerBadParameterBlock = 246;  // a parameter block over its size
inline constexpr ServerStatus kServerBadManifest = 247;        // no manifest bytes, or too many

}  // namespace torvik
