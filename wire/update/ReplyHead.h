#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "wire/update/ReplyCheck.h"

namespace torvik {

// The head of an unmasked reply still arriving, read so its records can be
// used as each one is in.
struct ReplyHead {
    enum class State {
        Incomplete,  // more bytes are needed to read it
        Unusable,    // no reply the check takes has records it can promise
        Read,
    };
    State state = State::Incomplete;
    // Where each record lies, when Read: all of them inside the length word.
    std::vector<RecordSpan> records;
};

ReplyHead ReadReplyHead(std::span<const std::uint8_t> held);

}  // namespace torvik
