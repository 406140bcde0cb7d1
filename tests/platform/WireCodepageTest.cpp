// Conversions in a code page chosen for the build (GBK here).
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/Codepage.h"

namespace torvik::test {
namespace {

class GbkBuild : public ::testing::Test {
protected:
    void SetUp() override { OverrideWireCodepage(WireCodepage{936, "CP936"}); }
    void TearDown() override { OverrideWireCodepage(std::nullopt); }
};

TEST_F(GbkBuild, ReadsAndWritesGbk) {
    const std::string gbk = "\xB9\xCC\xBC\xFE V1.2";  // 固件 V1.2
    EXPECT_EQ(AnsiToWide(gbk), u"固件 V1.2");
    EXPECT_EQ(WideToAnsi(u"固件 V1.2"), gbk);
    EXPECT_EQ(WideToAnsiExactly(u"固件 V1.2"), gbk);
    EXPECT_EQ(CurrentWireCodepage().number, 936u);
}

TEST_F(GbkBuild, MarksWhatItCannotReadOrWrite) {
    struct Case {
        const char* name;
        std::string bytes;
        std::u16string shown;
    };
    const Case cases[] = {
        {"character cut at the end", "\xB9\xCC\xBC", u"固?"},
        {"character cut at the end of a longer text", "V2 \xB9\xCC\xB9", u"V2 固?"},
        {"lead byte before a byte that cannot follow it", "\xB9 V1\xCC\x7F\xB9\xCC", u"? V1?\x7F固"},
    };
    for (const Case& c : cases) EXPECT_EQ(AnsiToWide(c.bytes), c.shown) << c.name;

    EXPECT_EQ(WideToAnsiExactly(u"V3\U0001F600"), std::nullopt);  // no emoji in GBK
    EXPECT_EQ(WideToAnsi(u"V3\U0001F600").substr(0, 3), "V3?");
}

// Shift-JIS writes the yen sign and the overline as a backslash and a
// tilde, which read back as those: a version name sent that way would not be
// the one chosen.
TEST(ExactWireText, IsOnlyWhatReadsBackAsTheSameText) {
    OverrideWireCodepage(WireCodepage{932, "CP932"});
    EXPECT_EQ(WideToAnsiExactly(u"V2.10"), "V2.10");
    EXPECT_EQ(WideToAnsiExactly(u"V2\u00A510"), std::nullopt);
    EXPECT_EQ(WideToAnsiExactly(u"V2\u203E10"), std::nullopt);
    OverrideWireCodepage(std::nullopt);
}

TEST_F(GbkBuild, TheOverrideEndsAndTheBuildsCodePageReturns) {
    OverrideWireCodepage(std::nullopt);
    EXPECT_EQ(CurrentWireCodepage().number, BuildWireCodepage().number);
    EXPECT_STREQ(CurrentWireCodepage().iconvName, BuildWireCodepage().iconvName);
}

}  // namespace
}  // namespace torvik::test
