#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "update_server/FirmwareRepository.h"
#include "update_server/RequestPacket.h"

namespace torvik {

// Request kinds (third byte of the request code 0x0B 0x01 <kind>).
enum class RequestKind : std::uint8_t {
    PartOneChunk = 0x02,
    PartOneSize = 0x03,
    LatestInfo = 0x04,
    VersionList = 0x05,
    InternalVersionList = 0x06,
    PartTwo = 0x07,
};

// Largest part-one chunk the server answers in one reply.
inline constexpr std::uint32_t kMaxChunkBytes = 1048576;

// The records answering one request. `ok` false means the request was refused
// (unknown kind, version or serial, malformed fields, chunk out of range);
// the records are then one record holding a short reason, which the tool
// reads as failure. `summary` is a short description for the server's log.
struct Answer {
    bool ok = false;
    std::vector<Bytes> records;
    std::string summary;
};

Answer AnswerRequest(const FirmwareRepository& repository, const ParsedRequest& request);

// Lays records out as a reply (unmasked): total length, record count, the
// record lengths, the record bytes.
Bytes EncodeReply(std::span<const Bytes> records);

// XORs `bytes` with `key`, key byte 0 at bytes[0].
void MaskReply(std::span<std::uint8_t> bytes, std::span<const std::uint8_t, kRequestKeyBytes> key);

}  // namespace torvik
