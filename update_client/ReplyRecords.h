#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "wire/update/ReplyCheck.h"

namespace torvik {

// The records of one accepted reply. They stay inside the reply's own bytes,
// so taking a reply costs one buffer of its size and no copy per record.
class CReplyRecords {
public:
    CReplyRecords() = default;
    CReplyRecords(std::unique_ptr<std::uint8_t[]> bytes, std::size_t size, std::vector<RecordSpan> records);

    std::size_t Count() const { return records_.size(); }
    // Record `index`; empty for an index the reply did not fill.
    std::span<const std::uint8_t> Record(std::size_t index) const;

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
    std::vector<RecordSpan> records_;
};

}  // namespace torvik
