// Builds without a sound library have no tone; callers fall back to a bell.
#include "platform/Tone.h"

namespace torvik {

bool PlayTone(std::uint32_t, std::uint32_t) { return false; }

}  // namespace torvik
