/*
 * Holds one request's fields in fixed arrays, builds them into a packet and sends it through
 * ExchangeRequest on Execute, and keeps the records of the last good reply for indexed reads.
 * CRecordFields lets AddSenderFields append through the same AddField path, so sender fields meet
 * the same limits. Field bytes are copied in, so a caller's buffer need not outlive the call.
 */
#include "update_client/ServerRequest.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/ComputerName.h"
#include "update_client/Exchange.h"
#include "wire/update/RequestFields.h"
#include "wire/update/UpdateRequests.h"

namespace torvik {
namespace {

bool Acceptable(const void* data, std::int32_t length) {
    // A null pointer is allowed only for a zero-length field.
    return length >= 0 && length <= CServerRequest::kMaxFieldBytes && (data != nullptr || length == 0);
}

// Adds what it is given to the record, field by field.
class CRecordFields final : public CRequestFieldSink {
public:
    explicit CRecordFields(CServerRequest& request) : request_(request) {}
    void AddField(std::span<const std::uint8_t> bytes) override {
        request_.AddField(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    }

private:
    CServerRequest& request_;
};

}  // namespace

CServerRequest::CServerRequest(ServerSettings settings) : settings_(std::move(settings)), port_(settings_.port) {}

void CServerRequest::AddField(const void* data, std::int32_t length) {
    // A call past kMaxFields or with an unacceptable field is dropped silently, and the count
    // stays as it is.
    if (fieldCount_ >= kMaxFields || !Acceptable(data, length)) return;
    const auto index = static_cast<std::size_t>(fieldCount_);
    if (length > 0) std::memcpy(fields_[index].data(), data, static_cast<std::size_t>(length));
    fieldLengths_[index] = length;
    ++fieldCount_;
    // Sender fields are appended when the count reaches the computer-name slot, so they take the
    // slots that follow. Their own AddField calls move the count past that slot, so this runs once
    // per fill.
    if (fieldCount_ != request_field::kComputerName) return;  // only the code is in
    // An unreadable name gives an empty field.
    CRecordFields self(*this);
    AddSenderFields(ComputerNameUtf16Le(), self);
}

// SetField can overwrite any slot below kMaxFields but never raises the count, so a slot at or
// past FieldCount is stored yet neither sent nor returned by Field.
void CServerRequest::SetField(std::int32_t index, const void* data, std::int32_t length) {
    if (index < 0 || index >= kMaxFields || !Acceptable(data, length)) return;
    const auto i = static_cast<std::size_t>(index);
    if (length > 0) std::memcpy(fields_[i].data(), data, static_cast<std::size_t>(length));
    fieldLengths_[i] = length;
}

void CServerRequest::ResetRequest() {
    fieldCount_ = 0;
    fieldLengths_.fill(0);
    // Resetting drops the previous reply too; ClearReplies alone keeps the fields for another
    // Execute.
    ClearReplies();
}

void CServerRequest::ClearReplies() {
    replyCount_ = 0;
    replies_ = CReplyRecords();
}

ServerStatus CServerRequest::Execute() {
    std::vector<PacketField> fields;
    for (std::int32_t i = 0; i < fieldCount_; ++i) {
        const auto k = static_cast<std::size_t>(i);
        fields.push_back({fields_[k].data(), fieldLengths_[k]});
    }
    ExchangeResult result =
        ExchangeRequest(settings_, static_cast<std::uint16_t>(port_ & 0xFFFF), BuildRequestPacket(fields));
    // A failed exchange leaves the previous good reply and its count in place.
    if (result.status == ServerOk) {
        replyCount_ = result.replyCount;
        replies_ = std::move(result.records);
    }
    return result.status;
}

std::int32_t CServerRequest::ReplyLength(std::int32_t index) const {
    return static_cast<std::int32_t>(Reply(index).size());
}

std::span<const std::uint8_t> CServerRequest::Reply(std::int32_t index) const {
    if (index < 0 || index >= kMaxReplies) return {};
    return replies_.Record(static_cast<std::size_t>(index));
}

std::uint32_t CServerRequest::ReplyWord(std::int32_t index, std::size_t offset) const {
    const auto record = Reply(index);
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // The first test guards the unsigned subtraction; bytes past the record's end stay zero,
        // so a 2-byte record 34 12 read at offset 0 gives 0x1234.
        if (offset > record.size() || i >= record.size() - offset) break;
        word |= static_cast<std::uint32_t>(record[offset + i]) << (8 * i);
    }
    return word;
}

std::span<const std::uint8_t> CServerRequest::Field(std::int32_t index) const {
    if (index < 0 || index >= fieldCount_) return {};
    const auto i = static_cast<std::size_t>(index);
    return {fields_[i].data(), static_cast<std::size_t>(std::max(fieldLengths_[i], 0))};
}

}  // namespace torvik
