// The vendor's side of signed firmware: signing a repository, checking its
// signatures, and a reload that refuses a repository that does not verify.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TestFiles.h"
#include "update_server/RepositorySigning.h"
#include "update_server/SampleRepository.h"
#include "update_server/SigningCommands.h"
#include "update_server/UpdateServer.h"

namespace torvik::test {
namespace {

namespace fs = std::filesystem;

// Tests the sign command and the signature checks on a sample repository. Versions verify only
// with the vendor's public key and their unchanged bytes, and a key file may hold several public
// keys. The sign command refuses a public key or a missing directory, and the key loader refuses
// private keys and broken blocks. A server reload that fails its vetting keeps the repository the
// server already had. The fixture builds the sample in a temporary directory before each test, and
// Loaded reads it again on each call, so every check sees the files as they are now on disk.
const fs::path kKeys = TORVIK_TEST_KEYS;

FirmwareTrust Trust(const char* publicKey) {
    std::string error;
    auto trust = LoadFirmwareTrust(kKeys / publicKey, &error);
    EXPECT_TRUE(trust) << error;
    return trust.value_or(FirmwareTrust{});
}

// Returns the command's status, which the tests expect to be 0 when it signed and 1 when it
// refused; the error output is copied out only when errors is given.
int Sign(const fs::path& dir, const char* privateKey, std::string* errors = nullptr) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = RunSignCommand(kKeys / privateKey, dir, out, err);
    if (errors) *errors = err.str();
    return status;
}

// Offsets count from the start of the file; XOR with 1 means a second call at the same offset
// restores the byte.
void FlipByte(const fs::path& file, std::streamoff at) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(at);
    const char c = static_cast<char>(f.get() ^ 0x01);
    f.seekp(at);
    f.put(c);
}

class RepositorySigning : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(CreateSampleRepository(dir.path())); }
    FirmwareRepository Loaded() const { return FirmwareRepository::Load(dir.path()).value(); }

    test::CTempDir dir;
};

TEST_F(RepositorySigning, SignedVersionsVerifyOnlyWithTheirKeyAndTheirBytes) {
    // One problem per version.
    const std::size_t versions = Loaded().firmware.size();
    EXPECT_EQ(CheckSignatures(Loaded(), Trust("vendor-public.pem")).size(), versions);  // not signed yet
    ASSERT_EQ(Sign(dir.path(), "vendor-private.pem"), 0);
    EXPECT_TRUE(CheckSignatures(Loaded(), Trust("vendor-public.pem")).empty());
    EXPECT_EQ(CheckSignatures(Loaded(), Trust("stranger-public.pem")).size(), versions);

    // A file with the old and the new key: either key's signatures verify.
    const fs::path both = dir.path() / "both.pem";
    // Two public-key files joined into one; the loader keeps both keys, so signatures from either
    // one verify.
    std::ofstream(both) << test::ReadFileText(kKeys / "stranger-public.pem")
                        << test::ReadFileText(kKeys / "vendor-public.pem");
    std::string error;
    const auto rotated = LoadFirmwareTrust(both, &error);
    ASSERT_TRUE(rotated) << error;
    EXPECT_TRUE(CheckSignatures(Loaded(), *rotated).empty());

    FlipByte(dir.path() / "versions" / "V2.12" / "part1.bin", 1048576 + 7);
    FlipByte(dir.path() / "versions" / "V2.10" / "parameters.bin", 0);
    // Only the changed part of each changed version is reported, so the other versions still
    // verify.
    EXPECT_EQ(CheckSignatures(Loaded(), Trust("vendor-public.pem")),
              (std::vector<std::string>{"version V2.10: parameter part does not match its manifest",
                                        "version V2.12: part one does not match its manifest"}));
}

TEST_F(RepositorySigning, SignCommandRefusesWhatItCannotUse) {
    std::string errors;
    EXPECT_EQ(Sign(dir.path(), "vendor-public.pem", &errors), 1);
    EXPECT_NE(errors.find("no private key"), std::string::npos) << errors;
    EXPECT_EQ(Sign(dir.path() / "missing", "vendor-private.pem", &errors), 1);
    // The missing directory fails before anything is signed, and V2.10 in the real repository gets
    // no signed manifest.
    EXPECT_FALSE(fs::exists(dir.path() / "versions" / "V2.10" / kSignedManifestFile));
}

// The server's --public-key: only finished public-key blocks, and never a
// private key, which does not belong on the server.
TEST_F(RepositorySigning, PublicKeyFileHoldsFinishedPublicKeysOnly) {
    const std::string vendor = test::ReadFileText(kKeys / "vendor-public.pem");
    const std::string stranger = test::ReadFileText(kKeys / "stranger-public.pem");
    const std::string privateKey = test::ReadFileText(kKeys / "vendor-private.pem");
    const struct {
        const char* name;
        std::string text;
        // Null where the text must load, in which case both keys must be found.
        const char* refusal;  // nullptr: loads
    } cases[] = {
        {"two keys with words around them", "release key\n" + vendor + "old key\n" + stranger, nullptr},
        {"a private key alone", privateKey, "holds a private key"},
        {"a private key after the public one", vendor + privateKey, "holds a private key"},
        {"an unfinished second block", vendor + stranger.substr(0, stranger.size() / 2), "key 2 is unfinished"},
        {"a block cut before the next begins", stranger.substr(0, 60) + "\n" + vendor, "key 1 is unfinished"},
        {"a certificate after the key", vendor + "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n",
         "block 2 is not a public key"},
        {"an end without its beginning", vendor + "-----END PUBLIC KEY-----\n", "a block ends that did not begin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path pem = dir.path() / "keys.pem";
        std::ofstream(pem, std::ios::trunc) << c.text;
        std::string error;
        const auto trust = LoadFirmwareTrust(pem, &error);
        if (c.refusal == nullptr) {
            ASSERT_TRUE(trust) << error;
            EXPECT_EQ(trust->keys.size(), 2u);
        } else {
            EXPECT_FALSE(trust);
            EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        }
    }
}

TEST_F(RepositorySigning, ReloadKeepsServingWhatVerifiedWhenTheNewSignaturesDoNot) {
    ASSERT_EQ(Sign(dir.path(), "vendor-private.pem"), 0);
    UpdateServerOptions options;
    options.address = "127.0.0.1";
    options.port = 0;
    options.threads = 2;
    // Every reload is vetted with the vendor key; a candidate that has problems is not served.
    options.vetRepository = [trust = Trust("vendor-public.pem")](const FirmwareRepository& candidate) {
        return CheckSignatures(candidate, trust);
    };
    CUpdateServer server(std::make_shared<const FirmwareRepository>(Loaded()), options);
    ASSERT_TRUE(server.Listening());
    const auto before = server.Repository();

    FlipByte(dir.path() / "versions" / "V2.11" / "part2.bin", 100);
    // The changed part no longer matches its signed manifest, so the reload fails and the server
    // keeps the same repository it had before.
    EXPECT_FALSE(server.Reload(dir.path()));
    EXPECT_EQ(server.Repository(), before);

    // After signing again the files verify, and the reload puts a new repository in service.
    ASSERT_EQ(Sign(dir.path(), "vendor-private.pem"), 0);  // the vendor signs the change
    EXPECT_TRUE(server.Reload(dir.path()));
    EXPECT_NE(server.Repository(), before);
}

}  // namespace
}  // namespace torvik::test
