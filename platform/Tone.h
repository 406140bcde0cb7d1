#pragma once
#include <cstdint>
#include <vector>

namespace torvik {

// Plays a tone of the frequency for the duration on the default sound output
// and returns once it has sounded; false at once when there is no sound output.
bool PlayTone(std::uint32_t frequencyHz, std::uint32_t durationMs);

// The samples of such a tone: 16-bit mono sine at `sampleRate`, faded in and
// out over a few milliseconds so that it starts and stops without a click.
std::vector<std::int16_t> ToneSamples(std::uint32_t frequencyHz, std::uint32_t durationMs, std::uint32_t sampleRate);

}  // namespace torvik
