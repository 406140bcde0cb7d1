#pragma once
#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace torvik {

// Result of an exchange with the update server, and of the typed client's
// reading of the reply. A type of its own: it neither comes from nor turns
// into an integer or another layer's status unasked. The OS error number
// behind a failed transfer is traced where it happens, never folded into
// this value.
enum class ServerStatus : std::int32_t {
    ServerOk = 0,
    ServerBadReply = 240,           // short, or its length word wrong, or the packet not of its size
    ServerTransferFailed = 0x2A00,  // connecting, sending or receiving failed, to the last attempt
    ServerNoSocket = -1,            // no socket could be made

    // Verdicts on a reply that arrived whole, given by the typed client and
    // its decoders (an exchange itself never returns them).
    ServerNoRecords = 241,          // a record count of 0 or less
    ServerRefused = 242,            // exactly one record: the server's refusal
    ServerEmptyPartOne = 243,       // a part one of 0 bytes
    ServerShortLayout = 244,        // a part-two layout record under 16 bytes
    ServerLayoutOutside = 245,      // a layout naming records the reply lacks
    ServerBadParameterBlock = 246,  // a parameter block over its size
    ServerBadManifest = 247,        // no manifest bytes, or too many
    ServerBadSnapshot = 249,        // no catalogue snapshot bytes, or too many
    ServerBadKeyList = 250,         // no release-key list bytes, or too many

    // The caller asked the exchange to stop; never on the wire.
    ServerInterrupted = 248,
};
using enum ServerStatus;

// The value's name ("ServerOk") for messages and test output; "unknown" for
// a number no value has.
std::string_view ServerStatusName(ServerStatus status);
std::ostream& operator<<(std::ostream& out, ServerStatus status);

}  // namespace torvik
