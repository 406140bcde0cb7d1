// A build with only a root key: it takes manifests and snapshots from the
// release keys the root's list names while they are usable, and refuses a
// revoked or expired key, a list the root did not sign, and no list.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "tests/workflows/SignedChoiceRig.h"
#include "update_server/KeyListCommands.h"
#include "update_server/SampleRepository.h"
#include "update_server/SigningCommands.h"
#include "update_server/SnapshotSigning.h"

namespace torvik::test {
namespace {

constexpr std::int64_t kDay = 86400;
const std::filesystem::path kKeys = TORVIK_TEST_KEYS;

enum class KeyStep { None, Listed, Revoked, ShortLived, ListedByAStranger };

// The sample signed by the test vendor key, with a release-key list as
// `step` leaves it.
std::shared_ptr<const FirmwareRepository> Repository(KeyStep step) {
    const CTempDir dir;
    std::ostringstream out, err;
    if (!CreateSampleRepository(dir.path())) throw std::runtime_error("no sample");
    const char* root = step == KeyStep::ListedByAStranger ? "stranger-private.pem" : "root-private.pem";
    if (step != KeyStep::None && RunKeysAdd(kKeys / root, kKeys / "vendor-public.pem",
                                            step == KeyStep::ShortLived ? 1 : 365, dir.path(), out, err) != 0)
        throw std::runtime_error(err.str());
    if (step == KeyStep::Revoked && RunKeysRevoke(kKeys / root, "616C547739D8335A", dir.path(), out, err) != 0)
        throw std::runtime_error(err.str());
    std::string error;
    const auto key = CFirmwareSigningKey::Load(kKeys / "vendor-private.pem", &error);
    if (!key) throw std::runtime_error(error);
    const auto notAfter = static_cast<std::uint64_t>(UtcNow() + 90 * kDay);
    if (!SignRepository(dir.path(), *key, notAfter).empty()) throw std::runtime_error("not signed");
    auto repository = FirmwareRepository::Load(dir.path(), &error);
    if (!repository) throw std::runtime_error(error);
    return std::make_shared<const FirmwareRepository>(std::move(*repository));
}

struct KeyCase {
    const char* name;
    KeyStep step;
    std::int64_t laterDays;  // the calendar moved on this far
    std::string trace;       // empty: written
};
void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

const KeyCase kKeyCases[] = {
    {"Listed", KeyStep::Listed, 0, ""},
    {"Revoked", KeyStep::Revoked, 0, "snapshot: key id 616C547739D8335A revoked"},
    {"Expired", KeyStep::ShortLived, 2, "snapshot: key id 616C547739D8335A expired"},
    {"ListSignedByAnotherRoot", KeyStep::ListedByAStranger, 0, "key list: root key id"},
    {"NoList", KeyStep::None, 0, "no release-key list from the server"},
};

class ReleaseKeyUpdate : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ReleaseKeyUpdate, TakesOnlyUsableListedKeys) {
    const KeyCase& c = GetParam();
    CSignedChoiceRig rig;
    rig.device.SetFirmwareVersion("V2.05");
    rig.calendar.Advance(c.laterDays * kDay);
    FirmwareTrust trust;
    trust.roots = TestRootKeys().keys;
    ASSERT_TRUE(trust.Signed());
    rig.Serve(Repository(c.step), trust);
    const UpdateOutcome outcome = rig.UpdateTo(u"V2.10", false);

    if (c.trace.empty()) {
        EXPECT_TRUE(outcome.Succeeded());
        EXPECT_EQ(rig.device.FirmwareVersion(), "V2.10");
    } else {
        EXPECT_EQ(outcome.failure, UpdateFailure::FirmwareRefused);
        rig.ExpectNothingWritten("V2.05");
        rig.ExpectRefused(c.trace);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, ReleaseKeyUpdate, ::testing::ValuesIn(kKeyCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace torvik::test
