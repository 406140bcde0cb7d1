#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "link_model/LinkScheduler.h"

namespace torvik {

// How far a relayed connection has come.
enum class RelayState {
    Open,    // still relaying
    Closed,  // the whole reply passed on and the connection ended in order
    Cut,     // reset by a cut of the link's settings
    Failed,  // the server could not be reached, or one side went away
};

// What the relay saw of one connection, in the scheduler's time.
struct LinkConnection {
    std::size_t number = 0;  // 1 for the first connection accepted
    ILinkScheduler::Duration acceptedAt{};
    // The client half-closed: its whole request had arrived.
    std::optional<ILinkScheduler::Duration> requestAt;
    std::vector<std::uint8_t> request;                     // the bytes the client sent so far
    std::uint64_t replyBytesReceived = 0;                  // from the server
    std::uint64_t replyBytesPassed = 0;                    // handed on to the client
    std::optional<ILinkScheduler::Duration> firstReplyAt;  // its first byte handed on
    std::optional<ILinkScheduler::Duration> endedAt;
    RelayState state = RelayState::Open;
};

}  // namespace torvik
