#include "workflows/TextFormat.h"

namespace torvik {

std::u16string FormatNumbers(std::u16string_view format, std::initializer_list<std::int64_t> numbers) {
    std::u16string out;
    out.reserve(format.size() + 16);
    auto next = numbers.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u'd' && next != numbers.end()) {
            const std::string digits = std::to_string(*next++);
            out.append(digits.begin(), digits.end());
            ++i;
        } else {
            out.push_back(format[i]);
        }
    }
    return out;
}

std::u16string FormatElapsed(std::u16string_view format, ElapsedTime elapsed) {
    return FormatNumbers(format, {elapsed.minutes, elapsed.seconds});
}

}  // namespace torvik
