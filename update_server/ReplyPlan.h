#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "update_server/FirmwareRepository.h"
#include "wire/update/ReplyEncoding.h"
#include "wire/update/ReplyRecordSink.h"
#include "wire/update/ServerLimits.h"

namespace torvik {

// The records of one reply, described without copying the firmware: most
// records borrow bytes from the repository, which must outlive the plan (a
// connection holds the repository it planned from). Laid out as the client
// reads it: total length, record count, the record lengths, the records.
class CReplyPlan final : public CReplyRecordSink {
public:
    void Add(std::span<const std::uint8_t> record) override;   // one record, borrowed
    void AddOwned(Bytes record) override;                      // one small record, held here
    void AddRecords(std::span<const Bytes> records) override;  // borrowed records
    // `image` cut into records of `recordBytes`, the last one shorter.
    void AddChopped(std::span<const std::uint8_t> image, std::size_t recordBytes) override;

    std::size_t RecordCount() const { return records_; }
    std::uint64_t ReplyBytes() const { return ReplyHeadBytes(records_) + dataBytes_; }
    // The records as copies, for tests and scripted servers.
    std::vector<Bytes> Records() const;

private:
    friend class CReplyCursor;
    struct Run {
        enum class Kind { Single, Records, Chopped } kind = Kind::Single;
        Bytes owned;                          // Single: storage when held here
        std::span<const std::uint8_t> bytes;  // Single: the record; Chopped: the image
        std::span<const Bytes> records;       // Records
        std::size_t recordBytes = 0;          // Chopped
        std::size_t count = 0;                // records in the run
    };
    std::size_t RecordLength(const Run& run, std::size_t index) const;
    std::span<const std::uint8_t> Record(const Run& run, std::size_t index) const;

    std::vector<Run> runs_;
    std::size_t records_ = 0;
    std::uint64_t dataBytes_ = 0;
};

// Walks the encoded reply of a plan from any offset, copying its bytes out a
// piece at a time. Small and copyable: a connection keeps one, and sends
// from a copy so that bytes the socket did not take are simply read again.
class CReplyCursor {
public:
    CReplyCursor(const CReplyPlan& plan, std::uint64_t offset);

    // Copies the next bytes into `out` (as many as fit) and moves past them.
    std::size_t Read(std::span<std::uint8_t> out);
    // The same, masked with `key` as they are copied, out[0] at key phase
    // `keyPhase`: one pass over the bytes.
    std::size_t ReadMasked(std::span<std::uint8_t> out, std::span<const std::uint8_t, kRequestKeyBytes> key,
                           std::uint64_t keyPhase);
    // Moves past `count` bytes without copying them.
    void Skip(std::uint64_t count);

    std::uint64_t Offset() const { return offset_; }
    bool AtEnd() const { return offset_ >= plan_->ReplyBytes(); }

private:
    struct Mask {
        std::span<const std::uint8_t, kRequestKeyBytes> key;
        std::uint64_t phase;
    };
    std::size_t Walk(std::span<std::uint8_t> out, std::uint64_t count, const Mask* mask = nullptr);

    const CReplyPlan* plan_;
    std::uint64_t offset_ = 0;
    // Where the walk stands: in the head (run_ unused), in the length table
    // (record run_/index_) or in the data (record run_/index_, byte byte_).
    std::size_t run_ = 0;
    std::size_t index_ = 0;
    std::size_t byte_ = 0;
};

}  // namespace torvik
