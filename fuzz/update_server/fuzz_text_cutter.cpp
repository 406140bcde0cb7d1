// The information-text cutter: any text in either code page is either cut
// into pieces that give it back whole, fit their records and end between
// characters, or refused because it is too long and not valid to cut.
// Input: one byte choosing the code page (bit 7) and the record size (the
// rest), then the text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fuzz/Require.h"
#include "update_server/TextCutter.h"

using torvik::fuzz::Require;

namespace {

// Whether `text` is whole characters of `codepage` from its first byte to its last.
bool WholeCharacters(std::span<const std::uint8_t> text, torvik::TextCodepage codepage) {
    while (!text.empty()) {
        const std::size_t n = torvik::CharacterLength(text, codepage);
        if (n == 0 || n > text.size()) return false;
        text = text.subspan(n);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace torvik;
    if (size == 0) return 0;
    const TextCodepage codepage = (data[0] & 0x80) ? TextCodepage::Gbk : TextCodepage::Utf8;
    // 4 to 131 bytes, so short inputs already need several pieces; 0 stands for the real 1024.
    const std::size_t maxBytes = (data[0] & 0x7F) == 0 ? 1024 : 3 + (data[0] & 0x7F);
    const std::span<const std::uint8_t> text(data + 1, size - 1);

    const auto pieces = CutText(text, codepage, maxBytes);
    if (!pieces) {
        Require(text.size() > maxBytes && !WholeCharacters(text, codepage));
    } else {
        Require(!pieces->empty());
        const std::uint8_t* at = text.data();
        for (const auto& piece : *pieces) {
            Require(piece.data() == at && piece.size() <= maxBytes);
            // Only a text that fits one record may be sent as it is.
            Require(pieces->size() == 1 || (!piece.empty() && WholeCharacters(piece, codepage)));
            at += piece.size();
        }
        Require(at == text.data() + text.size());
        Require(text.size() > maxBytes || pieces->size() == 1);
    }

    // Code page names: whatever is accepted names a code page that reads back alike.
    const auto named = ParseCodepage(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    if (named) Require(ParseCodepage(CodepageName(*named)) == named);
    return 0;
}
