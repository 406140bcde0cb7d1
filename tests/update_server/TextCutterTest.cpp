// Information texts reach the tool in records that never split a character
// of the repository's code page.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "tests/support/TraceCapture.h"
#include "update_client/ServerRequest.h"
#include "update_server/FirmwareRepository.h"
#include "update_server/SampleRepository.h"
#include "update_server/TextCutter.h"
#include "update_server/UpdateServer.h"

namespace torvik::test {
namespace {

// Views the string's bytes as unsigned without copying, so the span is valid only while `s` lives.
std::span<const std::uint8_t> AsBytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Whether `bytes` are whole characters of `codepage` from first to last.
bool WholeCharacters(std::span<const std::uint8_t> bytes, TextCodepage codepage) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const std::size_t n = CharacterLength(bytes.subspan(at), codepage);
        // CharacterLength gives 0 for a byte that starts no valid character and for a character
        // cut short by the end of the span, so a piece that ends mid-character fails here.
        if (n == 0) return false;
        at += n;
    }
    // An empty span passes, since the loop never runs.
    return true;
}

// CharacterLength measures the character at the start of the span. In UTF-8 it is 1 to 4 bytes,
// and 0 for a lone continuation byte, a cut-short sequence, an overlong form or a surrogate. In
// GBK, 0x80 stands alone, and a double byte needs a lead and a trail: a trail of 0x40 is accepted
// and 0x7F is not. A lead with no trail, or 0xFF, gives 0.
TEST(TextCutter, CharacterLengthsOfBothCodePages) {
    const struct {
        const char* name;
        std::string bytes;
        TextCodepage codepage;
        std::size_t length;
    } cases[] = {
        {"ASCII", "A", TextCodepage::Utf8, 1},
        {"UTF-8 two bytes", "\xC3\xA9", TextCodepage::Utf8, 2},
        {"UTF-8 three bytes", "\xE7\x89\x88", TextCodepage::Utf8, 3},
        {"UTF-8 four bytes", "\xF0\x9F\x98\x80", TextCodepage::Utf8, 4},
        {"UTF-8 lone continuation", "\x89", TextCodepage::Utf8, 0},
        {"UTF-8 cut short", "\xE7\x89", TextCodepage::Utf8, 0},
        {"UTF-8 overlong", "\xC0\xAF", TextCodepage::Utf8, 0},
        {"UTF-8 surrogate", "\xED\xA0\x80", TextCodepage::Utf8, 0},
        {"GBK ASCII", "A", TextCodepage::Gbk, 1},
        {"GBK euro sign", "\x80", TextCodepage::Gbk, 1},
        {"GBK double byte", "\xB0\xE6", TextCodepage::Gbk, 2},
        {"GBK low trail byte", "\x81\x40", TextCodepage::Gbk, 2},
        {"GBK trail 0x7F", "\x81\x7F", TextCodepage::Gbk, 0},
        {"GBK lead without trail", "\xB0", TextCodepage::Gbk, 0},
        {"GBK 0xFF", "\xFF\x40", TextCodepage::Gbk, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(CharacterLength(AsBytes(c.bytes), c.codepage), c.length) << c.name;
}

// With a 1024-byte limit and no line break, the cut falls after the last whole character. "x" plus
// two-byte characters cuts at 1 + 2 * 511 = 1023, since one more character would make 1025; "ab"
// plus three-byte characters cuts at 2 + 3 * 340 = 1022. In the second case the first 1024 bytes
// are all ASCII, while the later trails 0x41 equal an ASCII letter on their own. A line break wins
// over a fuller piece: 1000 'a' and CRLF give a first piece of 1002.
TEST(TextCutter, CutsAfterLineBreaksElseBetweenCharacters) {
    const struct {
        const char* name;
        std::string text;
        TextCodepage codepage;
        std::size_t firstPiece;  // bytes of the first piece
    } cases[] = {
        {"GBK line of double bytes after one ASCII byte",
         "x" +
             [] {
                 std::string s;
                 for (int i = 0; i < 1500; ++i) s += "\xB0\xE6";
                 return s;
             }(),
         TextCodepage::Gbk, 1023},
        {"GBK trail bytes that look like ASCII letters",
         "x" + std::string(1500, 'a') +
             [] {
                 std::string s;
                 for (int i = 0; i < 600; ++i) s += "\x81\x41";
                 return s;
             }(),
         TextCodepage::Gbk, 1024},
        {"UTF-8 three-byte characters",
         "ab" +
             [] {
                 std::string s;
                 for (int i = 0; i < 700; ++i) s += "\xE7\x89\x88";
                 return s;
             }(),
         TextCodepage::Utf8, 1022},
        {"line break preferred", std::string(1000, 'a') + "\r\n" + std::string(100, 'b'), TextCodepage::Utf8, 1002},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        // On refusal, the reason is written to `error`.
        const auto pieces = CutText(AsBytes(c.text), c.codepage, 1024, &error);
        ASSERT_TRUE(pieces) << error;
        EXPECT_EQ(pieces->front().size(), c.firstPiece);
        std::string joined;
        // Each piece must fit the limit and hold only whole characters, and the pieces joined must
        // equal the input byte for byte, so nothing is dropped or repeated.
        for (const auto piece : *pieces) {
            EXPECT_LE(piece.size(), 1024u);
            EXPECT_TRUE(WholeCharacters(piece, c.codepage));
            joined.append(reinterpret_cast<const char*>(piece.data()), piece.size());
        }
        EXPECT_EQ(joined, c.text);
    }
}

// A text longer than one record is checked in its code page, and the error names the offset of the
// first bad byte: 0xFF at 1020, and also at 1100 where it falls in the last piece. A GBK double
// byte read as UTF-8 is refused too. A text of at most 1024 bytes passes unchecked, even when its
// bytes are no UTF-8.
TEST(TextCutter, RefusesALongTextThatIsNoTextOfItsCodePage) {
    std::string error;
    EXPECT_FALSE(
        CutText(AsBytes(std::string(1020, 'a') + "\xFF" + std::string(100, 'b')), TextCodepage::Gbk, 1024, &error));
    EXPECT_NE(error.find("byte 1020"), std::string::npos) << error;
    // Nor in the piece that ends the text.
    EXPECT_FALSE(CutText(AsBytes(std::string(1100, 'a') + "\xFF"), TextCodepage::Gbk, 1024, &error));
    EXPECT_NE(error.find("byte 1100"), std::string::npos) << error;
    // GBK bytes read as UTF-8 are no text either.
    EXPECT_FALSE(
        CutText(AsBytes(std::string(1000, 'a') + "\xB0\xE6" + std::string(100, 'b')), TextCodepage::Utf8, 1024));
    // A text that fits one record needs no cut and goes as it is.
    EXPECT_TRUE(CutText(AsBytes("\xFF\xFE"), TextCodepage::Utf8, 1024));
}

// The tool shows record texts joined; a record ending in half a character
// would show as garbage in the middle of the text.
TEST(TextCutter, AGbkRepositoryTextArrivesWholeAtTheTool) {
    // Writes a GBK text into a sample repository, loads it, serves it on loopback and requests
    // kind 0x04 through the client. Every record after the first must hold whole GBK characters,
    // and the records joined must equal the file.
    test::CTempDir dir;
    ASSERT_TRUE(CreateSampleRepository(dir.path()));
    std::string text = "\xD7\xEE\xD0\xC2\xB0\xE6\xB1\xBE\r\n";  // a short first line
    text += "x";                                                // then one long line, odd-aligned
    for (int i = 0; i < 1500; ++i) text += "\xB0\xE6";
    // Binary mode and truncation write the bytes, CRLF included, exactly as given, in place of the
    // sample's text.
    std::ofstream(dir.path() / "info.txt", std::ios::binary | std::ios::trunc) << text;
    std::ofstream(dir.path() / "codepage.txt") << "GBK\n";
    std::string error;
    auto loaded = FirmwareRepository::Load(dir.path(), &error);
    ASSERT_TRUE(loaded) << error;

    UpdateServerOptions options;
    options.address = "127.0.0.1";
    // Port 0 lets the system pick a free port; server.Port() then reports the one it chose.
    options.port = 0;
    CUpdateServer server(std::make_shared<const FirmwareRepository>(std::move(*loaded)), options);
    ASSERT_TRUE(server.Listening()) << server.Error();
    ServerSettings settings;
    settings.address = "127.0.0.1";
    settings.port = server.Port();
    CServerRequest request(settings);
    const std::uint8_t code[] = {0x0B, 0x01, 0x04};
    request.AddField(code, 3);
    request.AddField("ch", 2);
    ASSERT_EQ(request.Execute(), ServerOk);
    // Record 0 plus at least three text records, because the 3011 bytes of text cannot fit in two
    // records of 1024.
    ASSERT_GE(request.ReplyCount(), 4);
    std::string joined;
    // Starts at 1, so record 0 is left out of the joined text.
    for (std::int32_t i = 1; i < request.ReplyCount(); ++i) {
        const auto record = request.Reply(i);
        EXPECT_TRUE(WholeCharacters(record, TextCodepage::Gbk)) << "record " << i << " splits a character";
        joined.append(reinterpret_cast<const char*>(record.data()), record.size());
    }
    EXPECT_EQ(joined, text);
}

}  // namespace
}  // namespace torvik::test
