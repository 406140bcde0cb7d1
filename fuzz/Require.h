#pragma once

namespace torvik::fuzz {

// A broken rule stops the run at once, so that libFuzzer keeps the input
// that broke it; it holds in every build type, unlike assert.
inline void Require(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace torvik::fuzz
