#include "update_client/ReplyBuffer.h"

#include <algorithm>
#include <cstring>

#include "wire/ByteOrder.h"
#include "wire/update/ReplyMask.h"

namespace torvik {
namespace {

constexpr std::size_t kFirstCapacity = 64 * 1024;
constexpr std::size_t kDiscardBytes = 64 * 1024;

}  // namespace

CReplyBuffer::CReplyBuffer(std::size_t limit) : limit_(limit), keepUpTo_(limit) {}

void CReplyBuffer::BeginAttempt(const RandomKey& key) {
    key_ = key;
    attemptBytes_ = 0;
}

void CReplyBuffer::Reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    auto bigger = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    if (stored_ > 0) std::memcpy(bigger.get(), data_.get(), stored_);
    data_ = std::move(bigger);
    capacity_ = capacity;
}

std::span<std::uint8_t> CReplyBuffer::Space() {
    // Keep bytes only while everything so far was kept and more can belong
    // to the reply.
    if (stored_ == total_ && stored_ < keepUpTo_) {
        if (stored_ == capacity_) Reserve(std::min(keepUpTo_, std::max(kFirstCapacity, capacity_ * 2)));
        lastSpaceKept_ = true;
        return {data_.get() + stored_, std::min(capacity_, keepUpTo_) - stored_};
    }
    if (discard_.empty()) discard_.resize(kDiscardBytes);
    lastSpaceKept_ = false;
    return discard_;
}

bool CReplyBuffer::Commit(std::size_t count) {
    if (lastSpaceKept_) {
        MaskReply({data_.get() + stored_, count}, key_, attemptBytes_);
        stored_ += count;
    }
    total_ += count;
    attemptBytes_ += count;
    if (!lengthKnown_ && stored_ >= 4) NoteLengthWord();
    return !OverLimit();
}

void CReplyBuffer::NoteLengthWord() {
    lengthKnown_ = true;
    const std::uint32_t word = ReadLittleEndian32({data_.get(), 4});
    if (word >= kMinReplyBytes && word <= limit_) {
        keepUpTo_ = word;
        Reserve(word);
    } else {
        // The reply is refused whatever follows; only the word and the size
        // still matter.
        keepUpTo_ = 4;
    }
    // Bytes of the same receive past that point are counted, not kept.
    stored_ = std::min(stored_, keepUpTo_);
}

std::unique_ptr<std::uint8_t[]> CReplyBuffer::Release() {
    capacity_ = stored_ = total_ = 0;
    lengthKnown_ = false;
    keepUpTo_ = limit_;
    return std::move(data_);
}

}  // namespace torvik
