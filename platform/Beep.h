#pragma once
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace torvik {

// A tone of a frequency and a duration; blocks for the duration.
class IBeep {
public:
    virtual ~IBeep() = default;
    virtual void Beep(std::uint32_t frequencyHz, std::uint32_t durationMs) = 0;
};

// Plays the tone on the machine's sound output where one can be opened,
// otherwise rings the terminal bell and waits for the duration.
IBeep& SystemBeep();

// Records every beep instead of sounding it.
class CRecordingBeep final : public IBeep {
public:
    void Beep(std::uint32_t frequencyHz, std::uint32_t durationMs) override {
        std::lock_guard lock(mutex_);
        beeps_.emplace_back(frequencyHz, durationMs);
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> Beeps() const {
        std::lock_guard lock(mutex_);
        return beeps_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> beeps_;
};

}  // namespace torvik
