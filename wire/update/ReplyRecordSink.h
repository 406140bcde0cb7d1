#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace torvik {

// Takes the records of a reply in order, as a server's encoders lay them
// down. Borrowed bytes must outlive the reply's sending; a sink may keep
// spans to them instead of copies.
class CReplyRecordSink {
public:
    virtual void Add(std::span<const std::uint8_t> record) = 0;
    virtual void AddOwned(std::vector<std::uint8_t> record) = 0;
    virtual void AddRecords(std::span<const std::vector<std::uint8_t>> records) = 0;
    // `image` as records of `recordBytes`, the last one shorter; borrowed.
    virtual void AddChopped(std::span<const std::uint8_t> image, std::size_t recordBytes) = 0;

protected:
    ~CReplyRecordSink() = default;
};

}  // namespace torvik
