/*
 * Builds the window's texts by putting numbers and version names into fixed formats; FormatElapsed
 * and the failure texts both go through FormatNumbers.
 */
#include "workflows/TextFormat.h"

#include "workflows/WorkflowTexts.h"

namespace torvik {

std::u16string FormatNumbers(std::u16string_view format, std::initializer_list<std::int64_t> numbers) {
    std::u16string out;
    out.reserve(format.size() + 16);
    auto next = numbers.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        // A "%d" is replaced only while numbers remain; a '%' at the end or before any other
        // character is copied unchanged. Example: "%d:%d" with {3, 7} gives "3:7".
        if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u'd' && next != numbers.end()) {
            const std::string digits = std::to_string(*next++);
            out.append(digits.begin(), digits.end());
            // Skips the 'd' as well.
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

std::u16string OlderVersionQuestion(const std::u16string& firmware, const std::u16string& version) {
    return std::u16string(texts::kOlderVersionQuestion1) + version + std::u16string(texts::kOlderVersionQuestion2) +
           firmware + std::u16string(texts::kOlderVersionQuestion3);
}

}  // namespace torvik
