#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace torvik {

// Where the part-two reply keeps the parameter block, part two
// (firstRecord .. endRecord-1) and the parameter part (endRecord .. last).
struct PartTwoLayout {
    std::uint32_t parameterRecord = 0;
    std::uint32_t firstRecord = 0;
    std::uint32_t endRecord = 0;
};

// The block that WriteInfo(129, 2, ...) gives the interface before the
// parameter part.
struct ParameterBlock {
    static constexpr std::size_t kMaxBytes = 32;
    std::array<std::uint8_t, kMaxBytes> bytes{};
    std::size_t length = 0;

    std::span<const std::uint8_t> Bytes() const { return std::span(bytes).first(length); }
};

enum class LayoutError {
    None,
    RecordTooShort,    // the layout record holds fewer than 16 bytes
    SlotOutsideReply,  // a value names a record the reply did not fill, or no record at all
};

inline constexpr std::size_t kLayoutRecordBytes = 16;

// Reads the layout from record 1 of a reply of `replyCount` records. A layout
// must stay within the reply: the parameter block is one of its records, and
// neither part may reach past its last record.
LayoutError ReadPartTwoLayout(std::span<const std::uint8_t> layoutRecord, std::int32_t replyCount,
                              PartTwoLayout& layout);

}  // namespace torvik
