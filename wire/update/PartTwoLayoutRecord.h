#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace torvik {

// Record 1 of the part-two reply says where that reply keeps the parameter
// block, part two (firstRecord .. endRecord-1) and the parameter part
// (endRecord to the reply's last record): four little-endian words. This is
// the one form of the layout; the tool and the signer read it through the
// part-two reply's decoder.
struct PartTwoLayout {
    std::uint32_t parameterRecord = 0;
    std::uint32_t firstRecord = 0;
    std::uint32_t endRecord = 0;
    // The server's own count of the reply's records. The tool goes by the
    // records that arrived and never reads it.
    std::uint32_t recordCount = 0;
};

inline constexpr std::int32_t kLayoutRecordIndex = 1;
inline constexpr std::size_t kLayoutRecordBytes = 16;

// The parameter block, given to the interface before the parameter part,
// holds at most this many bytes.
inline constexpr std::size_t kMaxParameterBlockBytes = 32;

// A record 0 shorter than this asks the tool to write the chosen version
// into the interface after part two.
inline constexpr std::size_t kVersionWritingRecordZeroBytes = 10;

std::array<std::uint8_t, kLayoutRecordBytes> EncodePartTwoLayout(const PartTwoLayout& layout);

// False, leaving `layout` alone, when the record is shorter than 16 bytes;
// bytes past them are ignored.
bool DecodePartTwoLayout(std::span<const std::uint8_t> record, PartTwoLayout& layout);

}  // namespace torvik
