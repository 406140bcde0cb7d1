#pragma once
#include <cstdint>
#include <optional>
#include <span>

namespace torvik {

// Reading the start of an unmasked reply that ended early. When `held`
// carries the reply's whole head (length word, record count, record-length
// table), that head describes a reply the check can take, and its length
// word asks for more bytes than `held` has, returns that length word: the
// reply was cut and the rest is still due. Nothing otherwise (no head yet, a
// head no reply could pass, or nothing more due): then `held` is judged as
// the whole reply.
std::optional<std::uint32_t> ReplyLengthDue(std::span<const std::uint8_t> held);

}  // namespace torvik
