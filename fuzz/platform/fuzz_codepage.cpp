// Wire-text conversions in the code pages a build may use: decoding never
// fails and never makes more characters than bytes, and whatever encodes
// exactly decodes back to the same text. Input: one byte choosing the code
// page, then the bytes, read both as wire text and as UTF-16 units.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/Require.h"
#include "platform/Codepage.h"

using torvik::fuzz::Require;

namespace {

constexpr torvik::WireCodepage kCodepages[] = {
    {936, "CP936"}, {65001, "UTF-8"}, {54936, "GB18030"}, {950, "CP950"}, {932, "CP932"}, {1252, "CP1252"}, {0, ""},
};

void CheckRoundTrip(std::u16string_view text) {
    const auto exact = torvik::WideToAnsiExactly(text);
    const std::string lenient = torvik::WideToAnsi(text);
    if (!exact) return;
    Require(*exact == lenient);
    Require(torvik::AnsiToWide(*exact) == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace torvik;
    if (size == 0) return 0;
    OverrideWireCodepage(kCodepages[data[0] % std::size(kCodepages)]);
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

    const std::u16string wide = AnsiToWide(bytes);
    Require(wide.size() <= bytes.size());
    CheckRoundTrip(wide);

    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(
            static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) | static_cast<std::uint8_t>(bytes[i + 1]) << 8));
    CheckRoundTrip(units);
    return 0;
}
