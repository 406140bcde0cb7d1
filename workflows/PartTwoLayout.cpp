/*
 * Decodes a layout record into a scratch copy and hands it to `layout` only once every slot it
 * names fits the reply; on any error `layout` is left untouched.
 */
#include "workflows/PartTwoLayout.h"

namespace torvik {

LayoutError ReadPartTwoLayout(std::span<const std::uint8_t> layoutRecord, std::int32_t replyCount,
                              PartTwoLayout& layout) {
    PartTwoLayout read;
    if (!DecodePartTwoLayout(layoutRecord, read)) return LayoutError::RecordTooShort;
    if (replyCount < 0) return LayoutError::SlotOutsideReply;
    const auto count = static_cast<std::uint32_t>(replyCount);
    // The parameter slot is a record index, so it must be below count, while part bounds may equal
    // count.
    if (read.parameterRecord >= count || read.firstRecord > count || read.endRecord > count) {
        return LayoutError::SlotOutsideReply;
    }
    layout = read;
    return LayoutError::None;
}

}  // namespace torvik
