/*
 * Computes when bytes handed to a rate-limited link come out, from the times the caller gives it.
 * Send adds to the current busy spell, and the finish time is the spell's start plus the carrying
 * time of all its bytes, so rounding happens once per spell. Idle, or a NotBefore past the free
 * time, makes the next Send begin a new spell.
 */
#include "link_model/LinkPacer.h"

#include <algorithm>
#include <limits>

#include "link_model/LinkSettings.h"

namespace torvik {

CLinkPacer::CLinkPacer(std::uint64_t bitsPerSecond) : bitsPerSecond_(std::min(bitsPerSecond, kMaxLinkBitsPerSecond)) {}

std::size_t CLinkPacer::SliceBytes() const {
    if (bitsPerSecond_ == 0) return std::numeric_limits<std::size_t>::max();
    // At 1 Mbit/s over 10 ms: 1e6 * 1e7 / 8 / 1e9 = 1250 bytes.
    const auto perSlice = bitsPerSecond_ * static_cast<std::uint64_t>(kSliceTime.count()) / 8 / 1'000'000'000;
    return static_cast<std::size_t>(std::max<std::uint64_t>(perSlice, 1));
}

void CLinkPacer::NotBefore(Duration at) {
    notBefore_ = std::max(notBefore_, at);
    if (notBefore_ > free_) idle_ = true;
}

void CLinkPacer::Idle() { idle_ = true; }

CLinkPacer::Duration CLinkPacer::Carrying(std::uint64_t bytes) const {
    // bits * 1e9 / rate, rounded up, split so that it stays within 64 bits.
    const std::uint64_t bits = bytes * 8;
    const std::uint64_t whole = bits / bitsPerSecond_ * 1'000'000'000;
    const std::uint64_t part = (bits % bitsPerSecond_ * 1'000'000'000 + bitsPerSecond_ - 1) / bitsPerSecond_;
    return Duration(static_cast<Duration::rep>(whole + part));
}

CLinkPacer::Duration CLinkPacer::Send(std::size_t bytes, Duration now) {
    if (bitsPerSecond_ == 0) return std::max(now, notBefore_);
    const Duration start = idle_ ? std::max({now, free_, notBefore_}) : std::max(free_, now - kSliceTime);
    if (idle_ || start != free_) {
        busyFrom_ = start;
        carried_ = 0;
    }
    idle_ = false;
    carried_ += bytes;
    free_ = busyFrom_ + Carrying(carried_);
    return free_;
}

}  // namespace torvik
