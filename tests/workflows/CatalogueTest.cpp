// The version catalogue against the reference server and against a server
// whose answers the test chooses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/LoopbackSocket.h"
#include "tests/workflows/ScriptedServer.h"
#include "tests/workflows/TestRepository.h"
#include "tests/workflows/WorkflowHarness.h"
#include "update_server/ReplyBuilder.h"

namespace torvik::test {
namespace {

using Kind = DialogCall::Kind;
using Texts = std::vector<std::u16string>;

// ASCII names and texts of a repository as the dialog shows them.
template <typename Chars>
std::u16string Widened(const Chars& text) {
    // Widens each char to one char16_t, which matches the text only for ASCII.
    return std::u16string(text.begin(), text.end());
}
Texts Widened(const std::vector<std::string>& names) {
    Texts out;
    for (const std::string& name : names) out.push_back(Widened(name));
    return out;
}

// The public versions are listed neither ascending nor descending, so a list the tool sorted would
// not match the server's order. The info text holds a CRLF. The internal list names T9.01, which
// is also added to the firmware so the server can serve it.
std::shared_ptr<const FirmwareRepository> CatalogueRepository() {
    std::vector<FirmwareVersion> versions;
    for (const char* name : {"V3.02", "V2.99", "V3.01"}) versions.push_back(MakeVersion({.name = name}));
    auto repository =
        std::make_shared<FirmwareRepository>(*MakeRepository(std::move(versions), "Line one\r\nLine two"));
    repository->internalVersions = {"T9.01"};
    repository->firmware.push_back(MakeVersion({.name = "T9.01"}));
    return repository;
}

// After the fetch the first version is selected and shown as the version text. The status goes
// from the fetching text to empty, with no progress or failure calls.
TEST(Catalogue, FillsTheBoxAndTheListInServerOrder) {
    WorkflowHarness rig;
    const auto served = rig.Serve(CatalogueRepository());
    ASSERT_GE(served->versions.size(), 2u);
    const CatalogueOutcome outcome = rig.workflows->CatalogueTask();

    EXPECT_EQ(outcome.versionInfo, Widened(served->info));
    EXPECT_EQ(outcome.versions, Widened(served->versions));
    EXPECT_FALSE(outcome.internal);
    EXPECT_EQ(rig.dialog.VersionInfo(), Widened(served->info));
    EXPECT_EQ(rig.dialog.Versions(), Widened(served->versions));
    EXPECT_EQ(rig.dialog.Selected(), 0);
    EXPECT_EQ(rig.dialog.VersionText(), Widened(served->versions.front()));
    EXPECT_EQ(rig.dialog.Statuses(), (Texts{u"正在获取版本信息...", u""}));
    EXPECT_TRUE(rig.dialog.ListEnabled());
    EXPECT_TRUE(rig.dialog.OthersEnabled());
    EXPECT_TRUE(rig.dialog.Calls(Kind::SetProgress).empty());
    EXPECT_TRUE(rig.dialog.Calls(Kind::ShowFailure).empty());

    // Disabled first; enabled, then the status line cleared, last.
    const auto calls = rig.dialog.Calls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().kind, Kind::SetControlsEnabled);
    EXPECT_EQ(calls.front().value, 0);
    EXPECT_EQ(calls[calls.size() - 2].kind, Kind::SetControlsEnabled);
    EXPECT_EQ(calls[calls.size() - 2].value, 1);
    EXPECT_EQ(calls.back().text, u"");
}

TEST(Catalogue, InternalTestBoxAsksForTheInternalList) {
    WorkflowHarness rig;
    const auto served = rig.Serve(CatalogueRepository());
    ASSERT_NE(served->internalVersions, served->versions);
    rig.dialog.SetInternalTest(true);
    const CatalogueOutcome outcome = rig.workflows->CatalogueTask();
    EXPECT_TRUE(outcome.internal);
    EXPECT_EQ(outcome.versions, Widened(served->internalVersions));
    EXPECT_EQ(rig.dialog.Versions(), Widened(served->internalVersions));
    EXPECT_EQ(rig.dialog.VersionText(), Widened(served->internalVersions.front()));
}

// The server answers "info" to kind 0x04 and "V1" to anything else. Exactly two requests arrive:
// information first, then list 0x05, or 0x06 when ticked. Each carries 4 fields: code, name,
// version and "ch".
TEST(Catalogue, RequestKindsFollowTheCheckBox) {
    for (const bool ticked : {false, true}) {
        CScriptedServer server([](const ParsedRequest& request) {
            return std::vector<Bytes>{Text("OK"), Text(KindOf(request) == 0x04 ? "info" : "V1")};
        });
        WorkflowHarness rig;
        rig.UsePort(server.Port());
        rig.dialog.SetInternalTest(ticked);
        rig.workflows->CatalogueTask();

        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(KindOf(requests[0]), 0x04);
        EXPECT_EQ(KindOf(requests[1]), ticked ? 0x06 : 0x05);
        for (const auto& request : requests) {
            ASSERT_EQ(request.fields.size(), 4u);
            EXPECT_EQ(request.fields[0], (Bytes{0x0B, 0x01, KindOf(request)}));
            EXPECT_EQ(request.fields[3], Text("ch"));
        }
    }
}

// Replies the reference server does not give, one case each.
TEST(Catalogue, RecordTextsAndFailedFetches) {
    // `requests` is how many requests reach the server. `info` and `list` are what the dialog
    // shows afterwards.
    struct Case {
        const char* name;
        std::vector<Bytes> infoRecords;
        std::vector<Bytes> listRecords;
        std::size_t requests;
        std::u16string info;  // "old info" when kept
        Texts list;           // {u"old"} when kept
        bool listEnabled;
    };
    // Several information records are shown side by side, and a zero byte ends a text. When
    // information fails, the list is never asked for, and both keep their old contents. When the
    // list fails or is empty, it is emptied and disabled. An empty version record still shows as
    // one empty entry.
    const std::vector<Case> cases = {
        {"letters side by side", {Text("OK"), Text("A"), Text("B")}, {Text("OK"), Text("V1")}, 2, u"AB", {u"V1"}, true},
        {"text ends at a zero byte",
         {Text("OK"), Bytes{'N', 'e', 'w', 0, 'x'}},
         {Text("OK"), Bytes{'V', '2', 0, 'z', 'z'}},
         2,
         u"New",
         {u"V2"},
         true},
        {"one list entry", {Text("OK"), Text("i")}, {Text("OK"), Text("V5")}, 2, u"i", {u"V5"}, true},
        {"information fails: list kept, not asked",
         {Text("only")},
         {Text("OK"), Text("V1")},
         1,
         u"old info",
         {u"old"},
         true},
        {"no information records", {}, {Text("OK"), Text("V1")}, 1, u"old info", {u"old"}, true},
        {"list fails: emptied", {Text("OK"), Text("i")}, {Text("only")}, 2, u"i", {}, false},
        {"list of nothing", {Text("OK"), Text("i")}, {}, 2, u"i", {}, false},
        {"empty version", {Text("OK"), Text("i")}, {Text("OK"), Bytes{}}, 2, u"i", {u""}, true},
    };
    for (const Case& c : cases) {
        CScriptedServer server(
            [&c](const ParsedRequest& request) { return KindOf(request) == 0x04 ? c.infoRecords : c.listRecords; });
        WorkflowHarness rig;
        rig.UsePort(server.Port());
        rig.dialog.SetVersionInfo(u"old info");
        rig.dialog.SetVersions({u"old"}, 0);
        const CatalogueOutcome outcome = rig.workflows->CatalogueTask();

        // The outcome holds what was fetched, nothing of what was kept.
        const bool infoFetched = c.info != u"old info";
        const bool listFetched = c.requests == 2 && c.listEnabled;
        EXPECT_EQ(outcome.versionInfo, infoFetched ? std::optional(c.info) : std::nullopt) << c.name;
        EXPECT_EQ(outcome.versions, listFetched ? std::optional(c.list) : std::nullopt) << c.name;
        EXPECT_EQ(server.Requests().size(), c.requests) << c.name;
        EXPECT_EQ(rig.dialog.VersionInfo(), c.info) << c.name;
        EXPECT_EQ(rig.dialog.Versions(), c.list) << c.name;
        // Selection is 0 with entries and -1 with an empty list.
        EXPECT_EQ(rig.dialog.Selected(), 0 - static_cast<int>(c.list.empty())) << c.name;
        EXPECT_EQ(rig.dialog.ListEnabled(), c.listEnabled) << c.name;
        EXPECT_TRUE(rig.dialog.OthersEnabled()) << c.name;
        EXPECT_EQ(rig.dialog.Status(), u"") << c.name;
    }
}

// Nothing listens on the port, so the connection fails. The information is left empty, the list is
// emptied and disabled, and the other controls are enabled again.
TEST(Catalogue, UnreachableServerLeavesAnEmptyDisabledList) {
    WorkflowHarness rig;
    rig.UsePort(test::UnusedLoopbackPort());
    const CatalogueOutcome outcome = rig.workflows->CatalogueTask();
    EXPECT_FALSE(outcome.versionInfo);
    EXPECT_FALSE(outcome.versions);
    EXPECT_TRUE(rig.dialog.Versions().empty());
    EXPECT_FALSE(rig.dialog.ListEnabled());
    EXPECT_TRUE(rig.dialog.OthersEnabled());
    EXPECT_EQ(rig.dialog.VersionInfo(), u"");
    EXPECT_EQ(rig.dialog.Status(), u"");
    EXPECT_TRUE(rig.dialog.Calls(Kind::ClearVersions).empty()) << "the list is not asked for";
}

}  // namespace
}  // namespace torvik::test
