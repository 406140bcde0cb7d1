// Tones through ALSA's default device (PipeWire or PulseAudio on a desktop).
#include <alsa/asoundlib.h>

#include <vector>

#include "platform/Tone.h"
#include "platform/UniqueHandle.h"

namespace torvik {
namespace {

constexpr unsigned kSampleRate = 44100;
constexpr unsigned kLatencyUs = 50000;

// ALSA reports a machine without a sound card on stderr; for a beep that is noise.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

using PcmHandle = CUniqueHandle<NullableHandleTraits<snd_pcm_t*, snd_pcm_close>>;

}  // namespace

bool PlayTone(std::uint32_t frequencyHz, std::uint32_t durationMs) {
    snd_lib_error_set_handler(Quiet);
    snd_pcm_t* raw = nullptr;
    // Opened without blocking so that a device held by someone else fails at once.
    if (snd_pcm_open(&raw, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) return false;
    const PcmHandle pcm(raw);
    if (snd_pcm_nonblock(pcm.get(), 0) < 0) return false;
    if (snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kSampleRate, 1,
                           kLatencyUs) < 0) {
        return false;
    }
    const std::vector<std::int16_t> samples = ToneSamples(frequencyHz, durationMs, kSampleRate);
    std::size_t played = 0;
    while (played < samples.size()) {
        snd_pcm_sframes_t n =
            snd_pcm_writei(pcm.get(), samples.data() + played, static_cast<snd_pcm_uframes_t>(samples.size() - played));
        if (n < 0) n = snd_pcm_recover(pcm.get(), static_cast<int>(n), 1);
        if (n < 0) return false;
        played += static_cast<std::size_t>(n);
    }
    snd_pcm_drain(pcm.get());
    return true;
}

}  // namespace torvik
