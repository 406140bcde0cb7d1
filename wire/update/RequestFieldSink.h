#pragma once
#include <cstdint>
#include <span>

namespace torvik {

// Takes the fields of a request in order; the bytes it is given live only for
// the call.
class CRequestFieldSink {
public:
    virtual void AddField(std::span<const std::uint8_t> bytes) = 0;

protected:
    ~CRequestFieldSink() = default;
};

}  // namespace torvik
