// A build with a firmware key on a system whose OpenSSL cannot hash (ctest
// runs these with openssl-base-only.cnf): it stays a signed build, refuses
// what it cannot verify and writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Sha256.h"
#include "tests/workflows/RefusalRig.h"
#include "tests/workflows/SignedSamples.h"
#include "tests/workflows/TestRepository.h"
#include "tests/workflows/UpdateRig.h"
#include "update_server/SigningCommands.h"

namespace torvik::test {
namespace {

using Kind = DialogCall::Kind;

bool PlatformHashes() { return CSha256::Of(std::vector<std::uint8_t>{'T'}).has_value(); }

class HashlessUpdate : public ::testing::Test, protected CRefusalRig {
protected:
    void SetUp() override {
        // The environment this test is about, not a skip: without it the
        // test shows nothing.
        ASSERT_FALSE(PlatformHashes()) << "run with OPENSSL_CONF=openssl-base-only.cnf";
    }
};

TEST_F(HashlessUpdate, AKeyedBuildRefusesAnUnsignedRepositoryAndWritesNothing) {
    const FirmwareTrust trust = TestFirmwareTrust();
    ASSERT_TRUE(trust.Signed());
    server = StartReferenceServer(MakeRepository({MakeVersion({})}));
    workflows = std::make_unique<CUpdateWorkflows>(dialog, recorder, clock, beep, Loopback(server->Port()), trust);
    Choose(u"V3.01");
    WorkflowHarness::Update(true, true);

    ExpectNothingWritten("V1.00");
    ExpectRefused("");
}

// Keys whose ids cannot be computed are refused as a whole, never left out.
TEST_F(HashlessUpdate, KeysWhoseIdsCannotBeComputedAreRefused) {
    std::string error;
    EXPECT_FALSE(LoadFirmwareTrust(std::filesystem::path(TORVIK_TEST_KEYS) / "vendor-public.pem", &error));
    EXPECT_NE(error.find("cannot compute the key ids"), std::string::npos) << error;
    const P256Point point = TestFirmwareTrust().keys.at(0).point;
    EXPECT_FALSE(FirmwareTrust::FromPoints(std::span(&point, 1)));
}

}  // namespace
}  // namespace torvik::test
