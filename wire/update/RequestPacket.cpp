#include "wire/update/RequestPacket.h"

#include <algorithm>

#include "wire/ByteOrder.h"

namespace torvik {
namespace {

// Counts the fields and their bytes, the first of the two passes.
class CFieldMeasure final : public CRequestFieldSink {
public:
    void AddField(std::span<const std::uint8_t> field) override {
        ++fields;
        bytes += field.size();
    }
    std::size_t fields = 0;
    std::size_t bytes = 0;
};

// Writes each field's length into the table after the head and its bytes
// after the table.
class CFieldWriter final : public CRequestFieldSink {
public:
    CFieldWriter(std::span<std::uint8_t> packet, std::size_t count)
        : packet_(packet), lengthAt_(request_head::kFieldLengthsAt), dataAt_(lengthAt_ + 4 * count) {}

    void AddField(std::span<const std::uint8_t> bytes) override {
        WriteLittleEndian32(packet_, lengthAt_, static_cast<std::uint32_t>(bytes.size()));
        lengthAt_ += 4;
        std::copy(bytes.begin(), bytes.end(), packet_.begin() + static_cast<std::ptrdiff_t>(dataAt_));
        dataAt_ += bytes.size();
    }

private:
    std::span<std::uint8_t> packet_;
    std::size_t lengthAt_;
    std::size_t dataAt_;
};

}  // namespace

RequestPacket LayRequestPacket(const std::function<void(CRequestFieldSink&)>& lay) {
    CFieldMeasure measure;
    lay(measure);
    RequestPacket packet;
    packet.announcedLength = static_cast<std::int64_t>(kRequestFixedBytes + 4 * measure.fields + measure.bytes);
    packet.laidDownLength = packet.announcedLength;
    packet.bytes.assign(static_cast<std::size_t>(packet.announcedLength), 0);
    WriteLittleEndian32(packet.bytes, request_head::kLengthAt, static_cast<std::uint32_t>(packet.announcedLength));
    WriteLittleEndian32(packet.bytes, request_head::kResumeOffsetAt, 0);
    WriteLittleEndian32(packet.bytes, request_head::kFieldCountAt, static_cast<std::uint32_t>(measure.fields));
    CFieldWriter writer(packet.bytes, measure.fields);
    lay(writer);
    // The key (set per attempt) and the closing 0 follow.
    return packet;
}

RequestPacket BuildRequestPacket(std::span<const PacketField> fields) {
    std::int64_t sum = 0;
    std::int64_t filled = 0;
    for (const auto& f : fields) {
        sum += f.length;
        if (f.length > 0) filled += f.length;
    }
    const auto n = static_cast<std::int64_t>(fields.size());
    const auto fixed = static_cast<std::int64_t>(kRequestFixedBytes);
    // A negative length would announce fewer bytes than the fields fill; such
    // a request is refused by the caller, and nothing is laid down for it.
    if (sum != filled) {
        RequestPacket refused;
        refused.announcedLength = fixed + 4 * n + sum;
        refused.laidDownLength = fixed + 4 * n + filled;
        return refused;
    }
    return LayRequestPacket([fields](CRequestFieldSink& sink) {
        for (const auto& f : fields) sink.AddField({f.data, static_cast<std::size_t>(f.length)});
    });
}

void RequestPacket::SetResumeOffset(std::uint32_t offset) {
    if (bytes.size() >= kRequestFixedBytes) WriteLittleEndian32(bytes, request_head::kResumeOffsetAt, offset);
}

void RequestPacket::SetKey(std::span<const std::uint8_t, kRequestKeyBytes> key) {
    if (bytes.size() >= kRequestFixedBytes)
        std::copy(key.begin(), key.end(), bytes.end() - static_cast<std::ptrdiff_t>(kRequestKeyBytes + 1));
}

}  // namespace torvik
