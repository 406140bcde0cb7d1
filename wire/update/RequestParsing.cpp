/*
 * The server side of request packets. AnnouncedRequestLength screens the first four bytes before
 * any buffer is allocated. ParseRequestPacket then checks the whole packet in turn: the length
 * word, the resume offset, the field count, the field table, each field's bounds, where the fields
 * end and the closing byte. Only then does it copy out the fields and the key.
 */
#include <algorithm>

#include "wire/ByteOrder.h"
#include "wire/update/RequestPacket.h"

namespace torvik {
namespace {

std::uint32_t Word(std::span<const std::uint8_t> bytes, std::size_t at) { return ReadLittleEndian32(bytes, at); }

// Always returns false; the parser calls it only to fill `error` when one was given.
bool Refuse(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

}  // namespace

std::optional<std::size_t> AnnouncedRequestLength(std::span<const std::uint8_t> header, std::size_t maxBytes) {
    if (header.size() < 4) return std::nullopt;
    const std::uint32_t length = Word(header, request_head::kLengthAt);
    if (length < kMinRequestBytes || length > maxBytes) return std::nullopt;
    return length;
}

std::optional<ParsedRequest> ParseRequestPacket(std::span<const std::uint8_t> packet, std::string* error) {
    if (packet.size() < kMinRequestBytes || packet.size() > kMaxRequestBytes) {
        Refuse(error, "request of " + std::to_string(packet.size()) + " bytes");
        return std::nullopt;
    }
    const std::uint32_t announced = Word(packet, request_head::kLengthAt);
    if (announced != packet.size()) {
        Refuse(error, "length word " + std::to_string(announced) + " for " + std::to_string(packet.size()) + " bytes");
        return std::nullopt;
    }
    ParsedRequest request;
    const std::uint32_t resume = Word(packet, request_head::kResumeOffsetAt);
    // Words above 0x7FFFFFFF would be negative when read as a signed 32-bit value, so they are
    // refused.
    if (resume > 0x7FFFFFFFu) {
        Refuse(error, "negative resume offset");
        return std::nullopt;
    }
    request.resumeOffset = resume;
    const std::uint32_t count = Word(packet, request_head::kFieldCountAt);
    if (count > static_cast<std::uint32_t>(kMaxRequestFields)) {
        Refuse(error, std::to_string(count) + " fields");
        return std::nullopt;
    }
    // `packet.size()` is at least 29 here, so `keyAt` is at least 12 and cannot wrap.
    const std::size_t keyAt = packet.size() - kRequestKeyBytes - 1;
    std::size_t at = request_head::kFieldLengthsAt + 4 * static_cast<std::size_t>(count);
    // The field table must end by the key. For example, 10 fields end the table at 52, which needs
    // a packet of at least 69 bytes.
    if (at > keyAt) {
        Refuse(error, "field table past the key");
        return std::nullopt;
    }
    std::size_t dataAt = at;
    request.fields.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t length = Word(packet, request_head::kFieldLengthsAt + 4 * static_cast<std::size_t>(i));
        // The message prints the word as signed, so a length with its top bit set shows as
        // negative.
        if (length > static_cast<std::uint32_t>(kMaxFieldBytes)) {
            Refuse(error,
                   "field " + std::to_string(i) + " of length " + std::to_string(static_cast<std::int32_t>(length)));
            return std::nullopt;
        }
        // `length` is at most 100 here, so this sum cannot overflow.
        if (dataAt + length > keyAt) {
            Refuse(error, "field " + std::to_string(i) + " past the key");
            return std::nullopt;
        }
        request.fields.emplace_back(packet.begin() + static_cast<std::ptrdiff_t>(dataAt),
                                    packet.begin() + static_cast<std::ptrdiff_t>(dataAt + length));
        dataAt += length;
    }
    // Bytes left over between the last field and the key are refused, so the packet holds exactly
    // one request.
    if (dataAt != keyAt) {
        Refuse(error, "fields end " + std::to_string(keyAt - dataAt) + " bytes before the key");
        return std::nullopt;
    }
    if (packet.back() != 0) {
        Refuse(error, "last byte not 0");
        return std::nullopt;
    }
    std::copy_n(packet.begin() + static_cast<std::ptrdiff_t>(keyAt), kRequestKeyBytes, request.key.begin());
    return request;
}

}  // namespace torvik
