#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace torvik {

// When bytes handed to a link of a given rate come out at its far end: one
// after another at the rate, not before a given time, and with no credit for
// time the link stood idle. Pure arithmetic on the times it is given.
class CLinkPacer {
public:
    using Duration = std::chrono::nanoseconds;

    // Bytes are handed over in slices of what the link carries in this time.
    static constexpr Duration kSliceTime = std::chrono::milliseconds(10);

    // 0: no limit, bytes come out when handed over.
    explicit CLinkPacer(std::uint64_t bitsPerSecond);

    // Bytes to hand over at a time: what the link carries in kSliceTime, at
    // least one; no limit without a rate.
    std::size_t SliceBytes() const;
    // Nothing handed over from now on comes out before `at`.
    void NotBefore(Duration at);
    // The link has nothing to carry: what comes next starts afresh at the time
    // it is handed over.
    void Idle();
    // When `bytes` handed over at `now` have come out. While the link stays
    // busy, bytes handed over late (by a timer that woke late) follow the
    // ones before them as if handed over in time, up to kSliceTime late, so
    // wake-up delays do not add up to a slower rate.
    Duration Send(std::size_t bytes, Duration now);

private:
    Duration Carrying(std::uint64_t bytes) const;

    std::uint64_t bitsPerSecond_;
    bool idle_ = true;
    Duration notBefore_{0};
    Duration busyFrom_{0};       // the start of the link's current busy spell
    std::uint64_t carried_ = 0;  // bytes handed over since busyFrom_
    Duration free_{0};           // when the link has carried them
};

}  // namespace torvik
