/*
 * Converts between UTF-16 and a byte character set with iconv: either the wire's set, or the
 * locale's. Every public call goes through Convert, which opens a converter for each call, feeds
 * the input through a 256-byte buffer and writes a replacement for each unit it cannot convert,
 * turning `exact` false. The wire set is the one CurrentWireCodepage names, or the locale's
 * codeset when it names none; the locale's set falls back to ASCII. WideToAnsiExactly also
 * converts its result back and compares it with the input.
 */
#include "platform/Codepage.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <vector>

#include "platform/UniqueHandle.h"
#include "platform/posix/LocaleText.h"

namespace torvik {
namespace {

struct IconvTraits {
    using Native = iconv_t;
    // iconv_open signals failure with (iconv_t)-1 rather than null, so that is the "no handle"
    // value.
    static Native Invalid() noexcept { return reinterpret_cast<iconv_t>(-1); }
    static void Close(Native cd) noexcept { iconv_close(cd); }
};
using IconvHandle = CUniqueHandle<IconvTraits>;

IconvHandle OpenConverter(const char* to, const char* from) { return IconvHandle(iconv_open(to, from)); }

const char* LocaleCharset() {
    const char* codeset = nl_langinfo(CODESET);
    // An empty or missing codeset is treated as ASCII.
    return (codeset != nullptr && *codeset != '\0') ? codeset : "ASCII";
}

// The wire texts' character set for iconv.
const char* WireCharset() {
    const WireCodepage codepage = CurrentWireCodepage();
    return *codepage.iconvName != '\0' ? codepage.iconvName : LocaleCharset();
}

// Converts `input` unit by unit; an unconvertible unit of `unitSize` bytes becomes
// `replacement` in the output, and `exact` turns false.
std::vector<char> Convert(const char* to, const char* from, const char* input, std::size_t inputSize,
                          std::size_t unitSize, std::string_view replacement, bool& exact) {
    exact = true;
    std::vector<char> output;
    IconvHandle cd = OpenConverter(to, from);
    if (!cd) {
        // No converter: keep the units that are plain ASCII.
        for (std::size_t i = 0; i + unitSize <= inputSize; i += unitSize) {
            const auto low = static_cast<unsigned char>(input[i]);
            // A unit counts as ASCII when its first byte is below 0x80 and, for two-byte
            // little-endian units, its high byte is zero.
            const bool ascii = low < 0x80 && (unitSize == 1 || input[i + 1] == 0);
            if (ascii) {
                output.insert(output.end(), input + i, input + i + unitSize);
            } else {
                output.insert(output.end(), replacement.begin(), replacement.end());
                exact = false;
            }
        }
        return output;
    }
    char* in = const_cast<char*>(input);
    std::size_t inLeft = inputSize;
    char buffer[256];
    while (inLeft > 0) {
        char* out = buffer;
        std::size_t outLeft = sizeof buffer;
        // iconv moves `in` and `out` forward and lowers both counts, so the bytes produced are
        // those from `buffer` up to `out`, even when it fails.
        const std::size_t result = iconv(cd.get(), &in, &inLeft, &out, &outLeft);
        output.insert(output.end(), buffer, out);
        // A result other than -1 counts the characters converted in a way that cannot be reversed.
        if (result != static_cast<std::size_t>(-1) && result > 0) exact = false;  // converted, but not reversibly
        if (result == static_cast<std::size_t>(-1)) {
            // E2BIG only means that the buffer is full; its bytes are already kept, so the loop
            // goes on with fresh room.
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL: skip one unit and mark it.
            const std::size_t skip = inLeft < unitSize ? inLeft : unitSize;
            in += skip;
            inLeft -= skip;
            output.insert(output.end(), replacement.begin(), replacement.end());
            exact = false;
            // Resets the converter's shift state so that the next unit starts clean.
            iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
        }
    }
    return output;
}

std::u16string ToWide(std::string_view text, const char* charset) {
    // The output here is UTF-16LE, so the replacement is '?' followed by a zero high byte.
    static constexpr char kQuestion[] = {'?', 0};
    bool exact = true;
    const std::vector<char> bytes =
        Convert("UTF-16LE", charset, text.data(), text.size(), 1, std::string_view(kQuestion, 2), exact);
    std::u16string wide;
    wide.reserve(bytes.size() / 2);
    // Joins the bytes low byte first; an odd trailing byte is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        wide.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    return wide;
}

std::string FromWide(std::u16string_view text, bool& exact) {
    std::vector<char> units;
    units.reserve(text.size() * 2);
    for (char16_t unit : text) {
        // Low byte first, as UTF-16LE requires.
        units.push_back(static_cast<char>(unit & 0xFF));
        units.push_back(static_cast<char>(unit >> 8));
    }
    const std::vector<char> bytes = Convert(WireCharset(), "UTF-16LE", units.data(), units.size(), 2, "?", exact);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

std::u16string AnsiToWide(std::string_view text) { return ToWide(text, WireCharset()); }

std::u16string LocaleToWide(std::string_view text) { return ToWide(text, LocaleCharset()); }

std::string WideToAnsi(std::u16string_view text) {
    // Replacements are kept and `exact` is not looked at.
    bool exact = true;
    return FromWide(text, exact);
}

std::optional<std::string> WideToAnsiExactly(std::u16string_view text) {
    bool exact = true;
    std::string bytes = FromWide(text, exact);
    // Some tables write a character one way only (Shift-JIS writes the yen
    // sign as a backslash): exact means it reads back as the same text.
    if (!exact || AnsiToWide(bytes) != text) return std::nullopt;
    return bytes;
}

}  // namespace torvik
