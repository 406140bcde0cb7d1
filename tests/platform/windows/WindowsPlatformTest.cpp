// The Windows platform layer against the system's own answers.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/Codepage.h"
#include "platform/ComputerName.h"
#include "platform/FileAppend.h"
#include "platform/HighResCounter.h"
#include "platform/LocalTime.h"
#include "platform/ProgramDirectory.h"
#include "platform/windows/CodePageText.h"
#include "platform/windows/NativeHandles.h"
#include "platform/windows/WindowsPaths.h"
#include "tests/support/TestFiles.h"

namespace torvik::test {
namespace {

TEST(WindowsComputerNameTest, IsTheNameTheSystemGivesProgramsInUtf16LittleEndian) {
    // The environment carries the same name, read by another road.
    wchar_t name[256] = {};
    const DWORD length = ::GetEnvironmentVariableW(L"COMPUTERNAME", name, 256);
    ASSERT_GT(length, 0u);
    const auto bytes = ComputerNameUtf16Le();
    ASSERT_EQ(bytes.size(), length * 2u);
    for (DWORD i = 0; i < length; ++i) {
        const auto unit = static_cast<unsigned>(bytes[2 * i]) | static_cast<unsigned>(bytes[2 * i + 1]) << 8;
        EXPECT_EQ(unit, static_cast<unsigned>(name[i])) << i;
    }
}

TEST(WindowsClockTest, TicksAreTheSystemTickCountAndMoveAcrossASleep) {
    const std::uint32_t before = ::GetTickCount();
    const std::uint32_t start = SystemClock().TickCount();
    EXPECT_LE(TicksSince(before, start), 50u);
    SystemClock().Sleep(100);
    const std::uint32_t after = SystemClock().TickCount();
    // The tick count moves in steps of up to 16 ms.
    EXPECT_GE(TicksSince(start, after), 100u - 16u);
    EXPECT_LT(TicksSince(start, after), 5000u);
}

TEST(WindowsClockTest, HighResolutionCounterRunsAtItsFrequency) {
    IHighResCounter& counter = SystemHighResCounter();
    const std::uint64_t frequency = counter.Frequency();
    ASSERT_GT(frequency, 1000u);
    const std::uint64_t first = counter.Now();
    ::Sleep(20);
    const std::uint64_t second = counter.Now();
    const double seconds = static_cast<double>(second - first) / static_cast<double>(frequency);
    EXPECT_GE(seconds, 0.015);
    EXPECT_LT(seconds, 5.0);
}

TEST(WindowsCodePageTest, ConvertsBothWaysAsTheCodePageHasIt) {
    struct Case {
        unsigned codePage;
        std::string bytes;
        std::u16string wide;
    };
    const Case cases[] = {
        {936, "\xB9\xCC\xBC\xFE V1.2", u"固件 V1.2"},
        {1252, "\x80 caf\xE9", u"€ café"},
        {kCodePageUtf8, "\xE5\x9B\xBA\xE4\xBB\xB6", u"固件"},
        {1252, "", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CodePageToWide(c.bytes, c.codePage), c.wide) << c.codePage;
        EXPECT_EQ(WideToCodePage(c.wide, c.codePage), c.bytes) << c.codePage;
    }
}

TEST(WindowsCodePageTest, WhatTheCodePageCannotExpressBecomesItsDefaultCharacter) {
    EXPECT_EQ(WideToCodePage(u"V1固", 1252), "V1?");
    EXPECT_EQ(WideToCodePage(u"ก1", 936), "?1");
}

// What an exact conversion gives, per code page: the bytes, or nothing when a
// character has no place there (no default character, no look-alike).
struct ExactCase {
    unsigned codePage;
    std::u16string text;
    std::optional<std::string> bytes;
};
const ExactCase kExactCases[] = {
    {936, u"固件V2.10", "\xB9\xCC\xBC\xFEV2.10"},
    {936, u"V\u0E01", std::nullopt},  // Thai: not in GBK
    {54936, u"固件V2.10", "\xB9\xCC\xBC\xFEV2.10"},
    {54936, u"V\U0001F600", "V\x94\x39\xFC\x36"},  // four bytes beyond GBK
    {54936, u"V\xD800", std::nullopt},             // a lone surrogate
    {kCodePageUtf8, u"固件V2.10", "\xE5\x9B\xBA\xE4\xBB\xB6V2.10"},
    {kCodePageUtf8, u"V\U0001F600", "V\xF0\x9F\x98\x80"},
    {kCodePageUtf8, u"V\xD800", std::nullopt},
    {1252, u"V\u20AC\u00E9", "V\x80\xE9"},
    {1252, u"V\u0100", std::nullopt},  // best fit would make it 'A'
    {1252, u"固", std::nullopt},
    {50220, u"V2.10", "V2.10"},  // ISO-2022-JP takes no flags at all
    {50220, u"V\u0E01", std::nullopt},
};

// Wine 8 has neither GB18030 nor the ISO-2022 code pages; their rows run on
// Windows.
bool Known(unsigned codePage) { return ::IsValidCodePage(codePage) != FALSE; }

TEST(WindowsCodePageTest, ExactConversionGivesTheCodePagesBytesOrNothing) {
    for (const ExactCase& c : kExactCases) {
        if (!Known(c.codePage)) continue;
        EXPECT_EQ(WideToCodePageExactly(c.text, c.codePage), c.bytes) << c.codePage << " " << c.bytes.value_or("-");
    }
}

TEST(WindowsCodePageTest, DefaultBuildConvertsVersionsInTheCodePageBehindCpAcp) {
    // CP_ACP takes the flags of the code page it stands for (65001 on a
    // system using UTF-8).
    OverrideWireCodepage(WireCodepage{kCodePageAnsi, ""});
    const unsigned acp = ::GetACP();
    // A run meant for a particular system says which.
    if (const char* expected = std::getenv("TORVIK_EXPECT_ACP")) {
        EXPECT_EQ(std::to_string(acp), expected);
    }
    EXPECT_EQ(WideToAnsiExactly(u"V2.10"), "V2.10") << acp;
    for (const ExactCase& c : kExactCases) {
        if (c.codePage == acp) {
            EXPECT_EQ(WideToAnsiExactly(c.text), c.bytes) << acp;
        }
    }
    if (Known(kCodePageGb18030)) {
        OverrideWireCodepage(WireCodepage{kCodePageGb18030, "GB18030"});
        EXPECT_EQ(WideToAnsiExactly(u"固件"), "\xB9\xCC\xBC\xFE");
    }
    OverrideWireCodepage(std::nullopt);
}

TEST(WindowsCodePageTest, ToolTextsUseTheAnsiCodePage) {
    // Whatever the system's ANSI code page, ASCII passes unchanged and a
    // character it holds comes back.
    EXPECT_EQ(AnsiToWide("SN123 V1.00"), u"SN123 V1.00");
    EXPECT_EQ(WideToAnsi(u"SN123 V1.00"), "SN123 V1.00");
    const std::string ansiBytes = WideToCodePage(u"é", ::GetACP());
    EXPECT_EQ(AnsiToWide(ansiBytes), CodePageToWide(ansiBytes, ::GetACP()));
    EXPECT_EQ(WideToAnsi(u"é"), ansiBytes);
}

TEST(WindowsFileAppendTest, AppendsWhileAnotherHandleMayDeleteTheFile) {
    const test::CTempDir dir;
    const std::filesystem::path path = dir.path() / "log.bin";
    ASSERT_EQ(AppendToFile(path.string(), std::vector<std::uint8_t>{'a'}), 0);
    // A reader that may delete or rename the file, as a log viewer or a
    // rotation does, shares everything but asks for delete access.
    const Win32Handle reader(::CreateFileW(path.wstring().c_str(), GENERIC_READ | DELETE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(reader);
    EXPECT_EQ(AppendToFile(path.string(), std::vector<std::uint8_t>{'b'}), 0);
    EXPECT_EQ(std::filesystem::file_size(path), 2u);
}

TEST(WindowsProgramDirectoryTest, HoldsThisExecutableAndCanBeMoved) {
    const std::string dir = ProgramDirectory();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '\\');
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::u8path(dir + "platform_tests.exe")));

    OverrideProgramDirectory("C:\\elsewhere\\");
    EXPECT_EQ(ProgramDirectory(), "C:\\elsewhere\\");
    OverrideProgramDirectory({});
    EXPECT_EQ(ProgramDirectory(), dir);
}

TEST(WindowsProgramDirectoryTest, FallsBackToLocalApplicationDataWhenTheProgramsIsReadOnly) {
    struct Case {
        bool writable;
        const char* localAppData;
        const char* expected;
    };
    const Case cases[] = {
        {true, "C:\\Users\\u\\AppData\\Local", "C:\\Program Files\\Torvik\\"},
        {false, "C:\\Users\\u\\AppData\\Local", "C:\\Users\\u\\AppData\\Local\\TorvikUpdateTool\\"},
        {false, "C:\\Users\\u\\AppData\\Local\\", "C:\\Users\\u\\AppData\\Local\\TorvikUpdateTool\\"},
        {false, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PickWindowsOutputDirectory("C:\\Program Files\\Torvik\\", c.writable, c.localAppData), c.expected)
            << c.writable << " " << c.localAppData;
    }
}

TEST(WindowsLocalTimeTest, StampAndFormatAgreeWithTheSystemsLocalTime) {
    SYSTEMTIME system{};
    ::GetLocalTime(&system);
    const LocalDateTime now = CurrentLocalTime();
    EXPECT_EQ(now.year, system.wYear);
    EXPECT_EQ(now.month, system.wMonth);
    EXPECT_GE(now.millisecond, 0);
    EXPECT_LT(now.millisecond, 1000);
    const std::string stamp = FormatCurrentLocalTime("%Y_%m_%d_%H_%M_%S");
    ASSERT_EQ(stamp.size(), 19u);
    EXPECT_EQ(stamp.substr(0, 4), std::to_string(now.year));
}

}  // namespace
}  // namespace torvik::test
