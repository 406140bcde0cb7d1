#include "workflows/PartTwoLayout.h"

namespace torvik {
namespace {

std::uint32_t LittleEndianWord(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

}  // namespace

LayoutError ReadPartTwoLayout(std::span<const std::uint8_t> layoutRecord, std::int32_t replyCount,
                              PartTwoLayout& layout) {
    if (layoutRecord.size() < kLayoutRecordBytes) return LayoutError::RecordTooShort;
    PartTwoLayout read;
    read.parameterRecord = LittleEndianWord(layoutRecord, 0);
    read.firstRecord = LittleEndianWord(layoutRecord, 4);
    read.endRecord = LittleEndianWord(layoutRecord, 8);
    if (replyCount < 0) return LayoutError::SlotOutsideReply;
    const auto count = static_cast<std::uint32_t>(replyCount);
    if (read.parameterRecord >= count || read.firstRecord > count || read.endRecord > count) {
        return LayoutError::SlotOutsideReply;
    }
    layout = read;
    return LayoutError::None;
}

}  // namespace torvik
