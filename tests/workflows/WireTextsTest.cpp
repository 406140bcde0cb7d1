// The wire texts' code page: a tool built for GBK reads and writes GBK
// whatever the user's locale; the machine's own code page otherwise.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "platform/Codepage.h"
#include "tests/workflows/ScriptedServer.h"
#include "tests/workflows/UpdateRig.h"
#include "tests/workflows/WorkflowHarness.h"

namespace torvik::test {
namespace {

using Kind = DialogCall::Kind;
using Texts = std::vector<std::u16string>;

const WireCodepage kGbk{936, "CP936"};
const WireCodepage kGb18030{54936, "GB18030"};
const Bytes kFirmwareGbk = {0xB9, 0xCC, 0xBC, 0xFE, 0xB0, 0xE6, 0xB1, 0xBE};  // 固件版本
const Bytes kFirmwareUtf8 = {0xE5, 0x9B, 0xBA, 0xE4, 0xBB, 0xB6, 0xE7, 0x89, 0x88, 0xE6, 0x9C, 0xAC};

// Runs a test under a build code page and a user locale, and restores both.
class WireTexts : public ::testing::Test {
protected:
    void TearDown() override {
        OverrideWireCodepage(std::nullopt);
        std::setlocale(LC_ALL, "C");
    }
    // False when the machine has no such locale.
    static bool Use(std::optional<torvik::WireCodepage> codepage, const char* locale) {
        OverrideWireCodepage(codepage);
        return std::setlocale(LC_ALL, locale) != nullptr;
    }
    // Whether the system converts `codepage` (Wine 8 has no GB18030).
    static bool Known(torvik::WireCodepage codepage) {
        OverrideWireCodepage(codepage);
        const bool known = AnsiToWide("\xB9\xCC") == u"固";
        OverrideWireCodepage(std::nullopt);
        return known;
    }
    // Whether a default build reads wire texts in the locale's character set
    // here, as on Linux; on Windows it reads them in the ANSI code page.
    static bool DefaultFollowsLocale() { return AnsiToWide("\xE5\x9B\xBA") == u"固"; }
};

TEST_F(WireTexts, CatalogueTextsAreReadInTheBuildsCodePage) {
    struct Case {
        const char* name;
        std::optional<torvik::WireCodepage> codepage;
        const char* locale;
        Bytes version;
        std::u16string shown;
    };
    const Case cases[] = {
        {"GBK build, C locale", kGbk, "C", kFirmwareGbk, u"固件版本"},
        {"GBK build, UTF-8 locale", kGbk, "C.UTF-8", kFirmwareGbk, u"固件版本"},
        {"default build, UTF-8 locale", std::nullopt, "C.UTF-8", kFirmwareUtf8, u"固件版本"},
        // Bytes the code page cannot read are marked one by one, the rest kept.
        {"GBK text in a UTF-8 default build", std::nullopt, "C.UTF-8", Bytes{'V', 0xB9, 0xCC, '1'}, u"V??1"},
        {"cut GBK character at the end", kGbk, "C.UTF-8", Bytes{0xB9, 0xCC, 0xBC}, u"固?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Windows C libraries know no "C.UTF-8"; there the ANSI code page is
        // what a default build follows, UTF-8 on a system set to it.
        const bool localeSet = Use(c.codepage, c.locale);
        if (c.codepage ? !localeSet : !DefaultFollowsLocale()) continue;
        CScriptedServer server([&](const ParsedRequest&) { return std::vector<Bytes>{Text("OK"), c.version}; });
        WorkflowHarness rig;
        rig.UsePort(server.Port());
        rig.workflows->CatalogueTask();
        EXPECT_EQ(rig.dialog.VersionInfo(), c.shown);
        EXPECT_EQ(rig.dialog.Versions(), Texts{c.shown});
    }
}

TEST_F(WireTexts, ARunMeantForAUtf8SystemHasOne) {
    // Set by the run on a Windows system whose ANSI code page is UTF-8, so
    // that the default-build cases above and below cannot skip unnoticed.
    if (std::getenv("TORVIK_EXPECT_UTF8_DEFAULT") == nullptr) GTEST_SKIP() << "not such a run";
    EXPECT_TRUE(DefaultFollowsLocale());
}

TEST_F(WireTexts, ChosenVersionIsSentInTheBuildsCodePage) {
    struct Case {
        const char* name;
        std::optional<torvik::WireCodepage> codepage;
        const char* locale;
        std::u16string chosen;
        Bytes field;  // the version field: five bytes, cut or zero-filled
    };
    const Case cases[] = {
        {"GBK build, C locale", kGbk, "C", u"固件", Bytes{0xB9, 0xCC, 0xBC, 0xFE, 0}},
        {"GBK build, UTF-8 locale", kGbk, "C.UTF-8", u"固件", Bytes{0xB9, 0xCC, 0xBC, 0xFE, 0}},
        {"default build, UTF-8 locale", std::nullopt, "C.UTF-8", u"固件", Bytes{0xE5, 0x9B, 0xBA, 0xE4, 0xBB}},
        // GB18030 takes none of the flags that ask for an exact conversion,
        // and has four-byte characters beyond GBK.
        {"GB18030 build", kGb18030, "C", u"固件", Bytes{0xB9, 0xCC, 0xBC, 0xFE, 0}},
        {"GB18030 build, beyond GBK", kGb18030, "C", u"V\U0001F600", Bytes{'V', 0x94, 0x39, 0xFC, 0x36}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Windows C libraries know no "C.UTF-8"; there the ANSI code page is
        // what a default build follows, UTF-8 on a system set to it.
        if (c.codepage && !Known(*c.codepage)) continue;
        const bool localeSet = Use(c.codepage, c.locale);
        if (c.codepage ? !localeSet : !DefaultFollowsLocale()) continue;
        UpdateRig rig;
        rig.Choose(c.chosen);
        rig.Update(true, true);
        const auto requests = rig.scripted->Requests();
        ASSERT_GE(requests.size(), 2u);
        for (const auto& request : requests) {
            ASSERT_GT(request.fields.size(), 6u);
            EXPECT_EQ(request.fields[6], c.field);
        }
        // After part two the interface keeps the same bytes as its version.
        const std::string kept(c.field.begin(), std::find(c.field.begin(), c.field.end(), 0));
        EXPECT_EQ(rig.device.FirmwareVersion(), kept);
        EXPECT_TRUE(rig.dialog.Calls(Kind::ShowFailure).empty());
    }
}

TEST_F(WireTexts, VersionTheCodePageCannotExpressIsRefusedBeforeTheInterfaceHearsAnything) {
    ASSERT_TRUE(Use(kGbk, "C"));
    UpdateRig rig;
    rig.Choose(u"V3\U0001F600");  // no emoji in GBK
    rig.Update(true, true);

    EXPECT_TRUE(rig.device.History().empty());
    EXPECT_TRUE(rig.scripted->Requests().empty());
    const Texts statuses = rig.dialog.Statuses();
    ASSERT_GE(statuses.size(), 2u);
    EXPECT_EQ(statuses.front(), u"正在获取设备信息...");
    for (std::size_t i = 1; i < statuses.size(); ++i) EXPECT_EQ(statuses[i], u"更新失败.(14)") << i;
    const auto failures = rig.dialog.Calls(Kind::ShowFailure);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].text.rfind(u"更新失败. (", 0), 0u);
}

}  // namespace
}  // namespace torvik::test
