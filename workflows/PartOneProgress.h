#pragma once
#include <cstddef>
#include <cstdint>

namespace torvik {

// The progress-bar value while part one is written. From 100 KiB on it is the
// low 8 bits of records / (size / 102400), which with 1 KiB records counts one
// percent per size/102400 records. A smaller part one would divide by zero, so
// there the value is the share of its bytes written so far, 0 to 100.
class CPartOneProgress {
public:
    explicit CPartOneProgress(std::uint32_t size);

    // Counts one more record of `recordBytes` bytes and gives the new value.
    std::uint8_t AddRecord(std::size_t recordBytes);

private:
    std::uint32_t size_;
    std::uint32_t divisor_;
    std::uint64_t records_ = 0;
    std::uint64_t bytes_ = 0;
};

}  // namespace torvik
