#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace torvik {

// A connection whose reply the link breaks off: connection `connection` (1
// for the first one the relay accepts) is reset once `afterReplyBytes` of its
// reply have been passed on, so the client sees a failed receive rather than
// the end of the reply. A reply no longer than that ends in the reset too.
struct LinkCut {
    std::size_t connection = 0;
    std::uint64_t afterReplyBytes = 0;
};

// What a link between the tool and the update server does to the traffic.
struct LinkSettings {
    // Bits per second, in each direction on its own; 0: no limit. At most
    // kMaxLinkBitsPerSecond.
    std::uint64_t bitsPerSecond = 0;
    // Added to each connection's set-up: its request goes on to the server
    // this much after the client connected.
    std::chrono::milliseconds connectDelay{0};
    // Added to each reply: its first byte goes on to the client this much
    // after it came from the server.
    std::chrono::milliseconds replyDelay{0};
    std::vector<LinkCut> cuts;
};

// 10 Gbit/s: the pacing's arithmetic stays exact in 64 bits up to this.
inline constexpr std::uint64_t kMaxLinkBitsPerSecond = 10'000'000'000;

}  // namespace torvik
