#pragma once
#include <cstdint>
#include <vector>

namespace torvik {

// The machine's name as UTF-16LE code units without a terminator; empty when
// the name cannot be read.
std::vector<std::uint8_t> ComputerNameUtf16Le();

}  // namespace torvik
