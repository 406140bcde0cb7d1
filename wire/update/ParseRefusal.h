#pragma once
#include <optional>

namespace torvik {

// A parser's refusal: `why` into `*error` when the caller asked for it, and
// nothing.
template <class T, class Error>
std::optional<T> Refuse(Error* error, Error why) {
    if (error) *error = why;
    return std::nullopt;
}

}  // namespace torvik
