#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "platform/RandomKey.h"
#include "wire/update/ServerLimits.h"

namespace torvik {

// Collects the reply of one exchange across its attempts: the transport
// receives straight into Space(), Commit() removes that attempt's mask.
// Memory follows the reply: once the length word is in, exactly that many
// bytes are reserved. Bytes that cannot belong to a well-formed reply (past
// the length word, or when the word is out of range) are counted, not kept.
class CReplyBuffer {
public:
    explicit CReplyBuffer(std::size_t limit = kMaxReplyTotal);

    // A new attempt: its bytes are unmasked with `key` from key byte 0.
    void BeginAttempt(const RandomKey& key);

    // Where the next receive may write; never empty.
    std::span<std::uint8_t> Space();
    // Takes the first `count` bytes just written into Space(). Returns false
    // once the reply has passed the limit: stop receiving.
    bool Commit(std::size_t count);

    std::size_t Total() const { return total_; }
    bool OverLimit() const { return total_ > limit_; }
    // The unmasked bytes kept: all of them while the reply can still be
    // well-formed (then Stored().size() == Total()).
    std::span<const std::uint8_t> Stored() const { return {data_.get(), stored_}; }
    // Hands the kept bytes over; the buffer is empty afterwards.
    std::unique_ptr<std::uint8_t[]> Release();

private:
    void Reserve(std::size_t capacity);
    void NoteLengthWord();

    std::size_t limit_;
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t capacity_ = 0;
    std::size_t stored_ = 0;
    std::size_t total_ = 0;
    std::size_t keepUpTo_;  // bytes worth keeping; the length word narrows it
    bool lengthKnown_ = false;
    bool lastSpaceKept_ = false;
    std::vector<std::uint8_t> discard_;  // receive target for bytes not kept
    RandomKey key_{};
    std::size_t attemptBytes_ = 0;
};

}  // namespace torvik
