#pragma once
#include <cstdint>
#include <span>

namespace torvik {

// Told, on the exchange's thread, of the reply's unmasked bytes held so far
// after each receive that kept some, across repeated transfers. The bytes lie
// in the exchange's own buffer: once the reply's length word is in they stay
// where they are, and those already told never change, until Ending.
class IReplyProgress {
public:
    virtual void Held(std::span<const std::uint8_t> bytes) = 0;
    // The exchange is about to return: the bytes told may go from here on.
    virtual void Ending() = 0;

protected:
    ~IReplyProgress() = default;
};

}  // namespace torvik
