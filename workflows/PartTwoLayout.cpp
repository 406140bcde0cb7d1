#include "workflows/PartTwoLayout.h"

#include "wire/ByteOrder.h"

namespace torvik {

LayoutError ReadPartTwoLayout(std::span<const std::uint8_t> layoutRecord, std::int32_t replyCount,
                              PartTwoLayout& layout) {
    if (layoutRecord.size() < kLayoutRecordBytes) return LayoutError::RecordTooShort;
    PartTwoLayout read;
    read.parameterRecord = ReadLittleEndian32(layoutRecord, 0);
    read.firstRecord = ReadLittleEndian32(layoutRecord, 4);
    read.endRecord = ReadLittleEndian32(layoutRecord, 8);
    if (replyCount < 0) return LayoutError::SlotOutsideReply;
    const auto count = static_cast<std::uint32_t>(replyCount);
    if (read.parameterRecord >= count || read.firstRecord > count || read.endRecord > count) {
        return LayoutError::SlotOutsideReply;
    }
    layout = read;
    return LayoutError::None;
}

}  // namespace torvik
