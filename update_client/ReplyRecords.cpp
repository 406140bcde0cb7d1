#include "update_client/ReplyRecords.h"

namespace torvik {

CReplyRecords::CReplyRecords(std::unique_ptr<std::uint8_t[]> bytes, std::size_t size, std::vector<RecordSpan> records)
    : bytes_(std::move(bytes)), size_(size), records_(std::move(records)) {
    // Keep only records that lie inside the bytes, whoever built the table.
    for (auto& r : records_)
        if (!bytes_ || r.offset > size_ || r.length > size_ - r.offset) r = {};
}

std::span<const std::uint8_t> CReplyRecords::Record(std::size_t index) const {
    if (index >= records_.size() || records_[index].length == 0) return {};
    return {bytes_.get() + records_[index].offset, records_[index].length};
}

}  // namespace torvik
