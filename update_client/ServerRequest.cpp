#include "update_client/ServerRequest.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "config/Version.h"
#include "platform/ComputerName.h"
#include "update_client/Exchange.h"
#include "wire/update/RequestFields.h"

namespace torvik {
namespace {

bool Acceptable(const void* data, std::int32_t length) {
    return length >= 0 && length <= CServerRequest::kMaxFieldBytes && (data != nullptr || length == 0);
}

}  // namespace

CServerRequest::CServerRequest(ServerSettings settings) : port(settings.port), settings_(std::move(settings)) {}

std::int32_t CServerRequest::UsedFields() const { return std::clamp(fieldCount, 0, kMaxFields); }

void CServerRequest::AddField(const void* data, std::int32_t length) {
    if (fieldCount < 0 || fieldCount >= kMaxFields || !Acceptable(data, length)) return;
    const auto index = static_cast<std::size_t>(fieldCount);
    if (length > 0) std::memcpy(fields_[index].data(), data, static_cast<std::size_t>(length));
    fieldLengths_[index] = length;
    ++fieldCount;
    if (fieldCount != request_field::kComputerName) return;  // only the code is in

    // A name longer than a field (Linux allows 64 characters) is cut to the
    // whole characters that fit; an unreadable name gives an empty field.
    std::vector<std::uint8_t> name = ComputerNameUtf16Le();
    if (name.size() > static_cast<std::size_t>(kMaxFieldBytes)) name.resize(kMaxFieldBytes);
    AddField(name.data(), static_cast<std::int32_t>(name.size()));
    static_assert(request_field::kToolVersion == request_field::kComputerName + 1);
    AddField(kToolVersionUtf16Le.data(), static_cast<std::int32_t>(kToolVersionUtf16Le.size()));
}

void CServerRequest::SetField(std::int32_t index, const void* data, std::int32_t length) {
    if (index < 0 || index >= kMaxFields || !Acceptable(data, length)) return;
    const auto i = static_cast<std::size_t>(index);
    if (length > 0) std::memcpy(fields_[i].data(), data, static_cast<std::size_t>(length));
    fieldLengths_[i] = length;
}

void CServerRequest::ResetRequest() {
    fieldCount = 0;
    fieldLengths_.fill(0);
    ClearReplies();
}

void CServerRequest::ClearReplies() {
    replyCount = 0;
    replies_ = CReplyRecords();
}

ServerStatus CServerRequest::Execute() {
    std::vector<PacketField> fields;
    for (std::int32_t i = 0; i < UsedFields(); ++i) {
        const auto k = static_cast<std::size_t>(i);
        fields.push_back({fields_[k].data(), fieldLengths_[k]});
    }
    ExchangeResult result = ExchangeRequest(settings_, static_cast<std::uint16_t>(port & 0xFFFF), fields);
    if (result.status == ServerOk) {
        replyCount = result.replyCount;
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
        if (offset > record.size() || i >= record.size() - offset) break;
        word |= static_cast<std::uint32_t>(record[offset + i]) << (8 * i);
    }
    return word;
}

std::span<const std::uint8_t> CServerRequest::Field(std::int32_t index) const {
    if (index < 0 || index >= UsedFields()) return {};
    const auto i = static_cast<std::size_t>(index);
    return {fields_[i].data(), static_cast<std::size_t>(std::max(fieldLengths_[i], 0))};
}

}  // namespace torvik
