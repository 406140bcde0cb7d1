/*
 * Converts between the 16-byte layout record and PartTwoLayout. The record holds four
 * little-endian 32-bit words at offsets 0, 4, 8 and 12, in field order.
 */
#include "wire/update/PartTwoLayoutRecord.h"

#include "wire/ByteOrder.h"

namespace torvik {

std::array<std::uint8_t, kLayoutRecordBytes> EncodePartTwoLayout(const PartTwoLayout& layout) {
    std::array<std::uint8_t, kLayoutRecordBytes> record{};
    WriteLittleEndian32(record, 0, layout.parameterRecord);
    WriteLittleEndian32(record, 4, layout.firstRecord);
    WriteLittleEndian32(record, 8, layout.endRecord);
    WriteLittleEndian32(record, 12, layout.recordCount);
    return record;
}

bool DecodePartTwoLayout(std::span<const std::uint8_t> record, PartTwoLayout& layout) {
    // Only the length is checked. The words are not compared with each other or with the records
    // that arrived, so any range check is left to the reader of the layout.
    if (record.size() < kLayoutRecordBytes) return false;
    layout.parameterRecord = ReadLittleEndian32(record, 0);
    layout.firstRecord = ReadLittleEndian32(record, 4);
    layout.endRecord = ReadLittleEndian32(record, 8);
    layout.recordCount = ReadLittleEndian32(record, 12);
    return true;
}

}  // namespace torvik
