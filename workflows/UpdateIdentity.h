#pragma once
#include <array>
#include <cstdint>

namespace torvik {

// The three identity fields of an update, read from the interface and the
// version list and sent with every firmware request.
struct UpdateIdentity {
    std::array<std::uint8_t, 10> serial{};
    std::array<std::uint8_t, 5> firmware{};
    std::array<std::uint8_t, 5> selectedVersion{};
};

}  // namespace torvik
