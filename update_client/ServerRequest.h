#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "update_client/ReplyRecords.h"
#include "update_client/ServerSettings.h"
#include "wire/update/ServerLimits.h"
#include "wire/update/ServerStatus.h"

namespace torvik {

// One request to the update server, filled field by field, and the records
// of its last good reply. Its counters are read, never written, from outside.
class CServerRequest {
public:
    static constexpr std::int32_t kMaxFields = kMaxRequestFields;
    static constexpr std::int32_t kMaxFieldBytes = torvik::kMaxFieldBytes;
    static constexpr std::int32_t kMaxReplies = kMaxReplyRecords;
    static constexpr std::int32_t kMaxReplyBytes = kMaxReplyRecordBytes;

    explicit CServerRequest(ServerSettings settings = {});

    // The first AddField of an empty request (the code) also adds the
    // sender's fields: the computer name and the tool version. Calls beyond
    // the limits are refused and change nothing.
    void AddField(const void* data, std::int32_t length);
    void SetField(std::int32_t index, const void* data, std::int32_t length);
    void ResetRequest();
    void ClearReplies();
    ServerStatus Execute();

    // The server's port, the fields in use, and the records of the last
    // exchange that succeeded (0 or less: no answer).
    std::int32_t Port() const { return port_; }
    std::int32_t FieldCount() const { return fieldCount_; }
    std::int32_t ReplyCount() const { return replyCount_; }

    // Reply record `index`: its length (0 for a slot the reply did not fill or
    // an index outside 0..kMaxReplies-1), its bytes, and a little-endian word
    // at `offset` that reads as zero-padded past the record's end.
    std::int32_t ReplyLength(std::int32_t index) const;
    std::span<const std::uint8_t> Reply(std::int32_t index) const;
    std::uint32_t ReplyWord(std::int32_t index, std::size_t offset) const;

    // Request field `index` as it would be sent (empty at or beyond
    // FieldCount()).
    std::span<const std::uint8_t> Field(std::int32_t index) const;

private:
    ServerSettings settings_;
    std::int32_t port_;
    std::int32_t fieldCount_ = 0;
    std::int32_t replyCount_ = 0;
    std::array<std::array<std::uint8_t, kMaxFieldBytes>, kMaxFields> fields_{};
    std::array<std::int32_t, kMaxFields> fieldLengths_{};
    // The last accepted reply, kept as received in one buffer of its own
    // size.
    CReplyRecords replies_;
};

}  // namespace torvik
