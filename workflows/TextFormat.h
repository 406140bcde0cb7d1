#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "workflows/ElapsedTime.h"

namespace torvik {

// Replaces each "%d" of `format`, in order, with the next number in decimal.
// A "%d" with no number left stays as it is.
std::u16string FormatNumbers(std::u16string_view format, std::initializer_list<std::int64_t> numbers);

// `format` with two "%d": the minutes and seconds of `elapsed`.
std::u16string FormatElapsed(std::u16string_view format, ElapsedTime elapsed);

// The question before an older version is written over `firmware`:
// "所选版本 V2.01 比设备当前固件 V2.11 旧，确定要写入旧版本吗？".
std::u16string OlderVersionQuestion(const std::u16string& firmware, const std::u16string& version);

}  // namespace torvik
