#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "wire/update/PartTwoLayoutRecord.h"

namespace torvik {

// The block that WriteInfo(kInfoParameterBlock, ...) gives the interface
// before the parameter part.
struct ParameterBlock {
    std::array<std::uint8_t, kMaxParameterBlockBytes> bytes{};
    std::size_t length = 0;

    std::span<const std::uint8_t> Bytes() const { return std::span(bytes).first(length); }
};

enum class LayoutError {
    None,
    RecordTooShort,    // the layout record holds fewer than 16 bytes
    SlotOutsideReply,  // a value names a record the reply did not fill, or no record at all
};

// Reads the layout from the layout record of a reply of `replyCount`
// records. A layout must stay within the reply: the parameter block is one of
// its records, and neither part may reach past its last record.
LayoutError ReadPartTwoLayout(std::span<const std::uint8_t> layoutRecord, std::int32_t replyCount,
                              PartTwoLayout& layout);

}  // namespace torvik
