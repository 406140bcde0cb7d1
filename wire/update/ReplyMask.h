#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "wire/update/ServerLimits.h"

namespace torvik {

// XORs `bytes` with the 16-byte key of an attempt. `keyPhase` is the number of
// bytes of the same attempt that come before bytes[0] on the connection: the
// byte at key phase i takes key byte i mod 16. The server masks and the client
// unmasks with it, chunk by chunk at any phase. A server answering resume
// offset R sends reply byte p at key phase p - R.
void MaskReply(std::span<std::uint8_t> bytes, std::span<const std::uint8_t, kRequestKeyBytes> key,
               std::size_t keyPhase = 0);

// The same while copying: writes `from`, masked, to the first from.size()
// bytes of `to` (which must be as long; it may be `from` itself but must not
// overlap it otherwise). One pass instead of a copy and a mask.
void MaskReplyCopy(std::span<std::uint8_t> to, std::span<const std::uint8_t> from,
                   std::span<const std::uint8_t, kRequestKeyBytes> key, std::size_t keyPhase = 0);

}  // namespace torvik
