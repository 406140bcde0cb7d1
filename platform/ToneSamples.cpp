/*
 * Builds a sine tone as 16-bit samples, with a linear fade at each end.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/Tone.h"

namespace torvik {

std::vector<std::int16_t> ToneSamples(std::uint32_t frequencyHz, std::uint32_t durationMs, std::uint32_t sampleRate) {
    // Widened to 64 bits before multiplying so that large rates and durations do not overflow;
    // e.g. 44100 Hz for 100 ms gives 4410 samples.
    const std::size_t count = static_cast<std::size_t>(std::uint64_t{sampleRate} * durationMs / 1000u);
    // At most half the tone, so the two fades never overlap; 44100 Hz gives a 220-sample fade.
    const std::size_t fade = std::min<std::size_t>(count / 2, sampleRate / 200u);  // 5 ms
    constexpr double kAmplitude = 0.4 * 32767.0;
    const double step = 2.0 * std::numbers::pi * frequencyHz / sampleRate;
    std::vector<std::int16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Distance to the nearer end, so the same ramp serves both the fade-in and the fade-out.
        const std::size_t edge = std::min(i, count - 1 - i);
        const double gain = edge < fade ? static_cast<double>(edge) / static_cast<double>(fade) : 1.0;
        samples[i] =
            static_cast<std::int16_t>(std::lround(kAmplitude * gain * std::sin(step * static_cast<double>(i))));
    }
    return samples;
}

}  // namespace torvik
