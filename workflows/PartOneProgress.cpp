/*
 * Counts records and bytes of part one written to give a progress-bar value.
 */
#include "workflows/PartOneProgress.h"

#include <algorithm>

namespace torvik {

// Example: size 204800 gives divisor 2, so 50 records show 25.
CPartOneProgress::CPartOneProgress(std::uint32_t size) : size_(size), divisor_((size / 1024u) / 100u) {}

std::uint8_t CPartOneProgress::AddRecord(std::size_t recordBytes) {
    ++records_;
    bytes_ += recordBytes;
    if (divisor_ != 0) return static_cast<std::uint8_t>((records_ / divisor_) & 0xFFu);
    if (size_ == 0) return 0;
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(100, bytes_ * 100u / size_));
}

}  // namespace torvik
