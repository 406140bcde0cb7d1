// Request parsing of the update server: any bytes a client sends must be
// refused or parsed into fields that lie inside the packet, and answering a
// parsed request must never fail.
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz/Require.h"
#include "update_server/FirmwareRepository.h"
#include "update_server/ReplyBuilder.h"
#include "wire/ByteOrder.h"
#include "wire/update/RequestPacket.h"

using torvik::fuzz::Require;

namespace {

const torvik::FirmwareRepository& SmallRepository() {
    static const torvik::FirmwareRepository repo = [] {
        torvik::FirmwareRepository r;
        r.info = {'i', 'n', 'f', 'o', '\r', '\n'};
        r.versions = {"V1"};
        r.internalVersions = {"V1", "T2"};
        for (const char* name : {"V1", "T2"}) {
            torvik::FirmwareVersion v;
            v.name = name;
            v.partOne = torvik::Bytes(3000, 0x5A);
            v.partTwoRecords = torvik::SplitIntoRecords(torvik::Bytes(2100, 0x11));
            v.parameterBlock = torvik::Bytes(8, 0x22);
            v.parameterRecords = torvik::SplitIntoRecords(torvik::Bytes(100, 0x33));
            r.firmware.push_back(v);
        }
        return r;
    }();
    return repo;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace torvik;
    const std::span<const std::uint8_t> packet(data, size);
    const auto announced = AnnouncedRequestLength(packet);
    // A length read from the packet must already lie within the request limits, whether or not the
    // rest parses.
    if (announced) Require(*announced >= kMinRequestBytes && *announced <= kMaxRequestBytes);

    const auto request = ParseRequestPacket(packet);
    if (!request) return 0;
    // A parsed request is exactly as long as it announced.
    Require(announced && *announced == size);
    std::size_t fieldBytes = 0;
    for (const auto& f : request->fields) fieldBytes += f.size();
    // The 12 fixed bytes, 4 bytes per field, the field bytes, the key and one more byte must add
    // up to the packet size exactly, so no byte is left over.
    Require(12 + 4 * request->fields.size() + fieldBytes + kRequestKeyBytes + 1 == size);

    const Answer answer = AnswerRequest(SmallRepository(), *request);
    Require(!answer.records.empty());
    // A failed answer is a single record.
    Require(answer.ok || answer.records.size() == 1);
    Bytes reply = EncodeReply(answer.records);
    Require(reply.size() >= 8);
    const std::uint32_t word = ReadLittleEndian32(reply);
    // The reply's first four bytes, read little-endian, give its whole length.
    Require(word == reply.size());
    // A resume offset at or past the reply's end masks an empty tail rather than running beyond
    // it.
    MaskReply(std::span(reply).subspan(reply.size() > request->resumeOffset ? request->resumeOffset : reply.size()),
              request->key);
    return 0;
}
