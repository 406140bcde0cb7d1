#pragma once
#include <array>
#include <cstdint>

#include "wire/update/RequestFields.h"

namespace torvik {

// The three identity fields of an update, read from the interface and the
// version list and sent with every firmware request.
struct UpdateIdentity {
    std::array<std::uint8_t, kSerialFieldBytes> serial{};
    std::array<std::uint8_t, kFirmwareFieldBytes> firmware{};
    std::array<std::uint8_t, kVersionFieldBytes> selectedVersion{};

    bool operator==(const UpdateIdentity&) const = default;
};

}  // namespace torvik
