// A build with only a root key, on repositories the server program's own
// "keys" command listed the release key in: it takes the listed key and
// refuses it revoked or expired, writing nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>

#include "tests/workflows/SignedChoiceRig.h"
#include "workflows/KeyListMemory.h"

namespace torvik::test {
namespace {

constexpr std::int64_t kDay = 86400;

struct ListingCase {
    const char* name;
    std::shared_ptr<const FirmwareRepository> KeyListedSamples::*repository;
    std::int64_t laterDays;  // the calendar moved on this far
    std::string refused;     // empty: written
};
void PrintTo(const ListingCase& c, std::ostream* out) { *out << c.name; }

const ListingCase kListingCases[] = {
    {"Listed", &KeyListedSamples::listed, 0, ""},
    {"ShortLivedBeforeItsEnd", &KeyListedSamples::shortLived, 0, ""},
    {"Revoked", &KeyListedSamples::revoked, 0, "snapshot: key id 616C547739D8335A revoked"},
    {"Expired", &KeyListedSamples::shortLived, 2, "snapshot: key id 616C547739D8335A expired"},
};

class ReleaseKeyRefusal : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ReleaseKeyRefusal, TakesOnlyAUsableListedKey) {
    const ListingCase& c = GetParam();
    const CTempDir state;
    CKeyListSequenceFile memory([&] { return state.path(); });
    CSignedChoiceRig rig;
    rig.keyLists = &memory;
    rig.device.SetFirmwareVersion("V2.05");
    rig.calendar.Advance(c.laterDays * kDay);
    rig.Serve(LoadKeyListedSamples().*c.repository, FirmwareTrust{.roots = TestRootKeys().keys});
    const UpdateOutcome outcome = rig.UpdateTo(u"V2.10", false);

    if (c.refused.empty()) {
        EXPECT_TRUE(outcome.Succeeded());
        EXPECT_EQ(rig.device.FirmwareVersion(), "V2.10");
        EXPECT_TRUE(rig.TraceLines("Firmware refused: ").empty());
    } else {
        EXPECT_EQ(outcome.failure, UpdateFailure::FirmwareRefused);
        rig.ExpectNothingWritten("V2.05");
        rig.ExpectRefused(c.refused);
    }
}

INSTANTIATE_TEST_SUITE_P(Listings, ReleaseKeyRefusal, ::testing::ValuesIn(kListingCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace torvik::test
