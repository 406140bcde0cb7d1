#include "workflows/PartOneProgress.h"

#include <algorithm>

namespace torvik {

std::uint32_t PartOneChunkLength(std::uint32_t size, std::uint32_t chunk) {
    const std::uint32_t wholeChunks = size / kPartOneChunkBytes;
    if (chunk < wholeChunks) return kPartOneChunkBytes;
    if (chunk == wholeChunks) return size % kPartOneChunkBytes;
    return 0;
}

CPartOneProgress::CPartOneProgress(std::uint32_t size) : size_(size), divisor_((size / 1024u) / 100u) {}

std::uint8_t CPartOneProgress::AddRecord(std::size_t recordBytes) {
    ++records_;
    bytes_ += recordBytes;
    if (divisor_ != 0) return static_cast<std::uint8_t>((records_ / divisor_) & 0xFFu);
    if (size_ == 0) return 0;
    return static_cast<std::uint8_t>(std::min<std::uint64_t>(100, bytes_ * 100u / size_));
}

}  // namespace torvik
