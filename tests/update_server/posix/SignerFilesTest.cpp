// What "sign" leaves on the disk for the service that serves it: files it can
// read whatever the vendor's umask, no half-done files after a failure, and a
// word about a signing key that others may read.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/support/TestFiles.h"
#include "update_server/FirmwareRepository.h"
#include "update_server/SampleRepository.h"
#include "update_server/SigningCommands.h"

namespace torvik::test {
namespace {

namespace fs = std::filesystem;

// Each test signs a fresh sample repository with a copy of the vendor's private key, set to owner
// read/write only.
class SignerFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CreateSampleRepository(repository));
        fs::copy_file(fs::path(TORVIK_TEST_KEYS) / "vendor-private.pem", key);
        fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
    }
    // The umask is process-wide, so it is restored here so the next test is not affected.
    void TearDown() override { ::umask(savedMask); }

    // Both streams are emptied first, so `err` holds only this run's messages.
    int Sign() {
        out.str("");
        err.str("");
        return RunSignCommand(key, repository, out, err);
    }
    // A file ending in ".new" anywhere in the repository counts as a half-done write.
    std::vector<fs::path> Leftovers() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(repository))
            if (entry.path().extension() == ".new") found.push_back(entry.path());
        return found;
    }

    CTempDir dir;
    fs::path repository = dir.path() / "firmware";
    fs::path key = dir.path() / "signing.pem";
    // umask(022) sets the mask each test starts with and returns the previous one, which TearDown
    // puts back.
    mode_t savedMask = ::umask(022);
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(SignerFiles, ManifestsAreReadableByEveryoneWhateverTheUmask) {
    ::umask(077);
    ASSERT_EQ(Sign(), 0) << err.str();
    EXPECT_EQ(err.str(), "");
    const FirmwareRepository signedRepository = FirmwareRepository::Load(repository).value();
    ASSERT_FALSE(signedRepository.firmware.empty());
    for (const FirmwareVersion& version : signedRepository.firmware) {
        const fs::path manifest = repository / "versions" / version.name / kSignedManifestFile;
        EXPECT_EQ(fs::status(manifest).permissions(), static_cast<fs::perms>(0644)) << manifest;
    }
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(SignerFiles, AFailedWriteLeavesNoHalfDoneFileAndTheOldOneWhole) {
    ASSERT_EQ(Sign(), 0) << err.str();
    const fs::path manifest = repository / "versions" / "V2.10" / kSignedManifestFile;
    const auto before = ReadFileBytes(manifest);
    // A disk that takes 16 bytes of a file and no more.
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    rlimit small = limit;
    small.rlim_cur = 16;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit and handler are put back right after signing, before any check that could end the
    // test early.
    const int status = Sign();
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(status, 1);
    EXPECT_NE(err.str().find("version V2.10: cannot write"), std::string::npos) << err.str();
    EXPECT_TRUE(Leftovers().empty());
    // The manifest from the first signing must survive byte for byte.
    EXPECT_EQ(ReadFileBytes(manifest), before);
}

// Owner-only modes pass silently. Any group read bit (0640) or others read bit (0604) draws the
// warning.
TEST_F(SignerFiles, WarnsAboutASigningKeyOthersMayRead) {
    const struct {
        fs::perms mode;
        bool warned;
    } cases[] = {
        {static_cast<fs::perms>(0600), false},
        {static_cast<fs::perms>(0400), false},
        {static_cast<fs::perms>(0640), true},
        {static_cast<fs::perms>(0604), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        fs::permissions(key, c.mode);
        EXPECT_EQ(Sign(), 0) << err.str();
        EXPECT_EQ(err.str().find("can be read by others") != std::string::npos, c.warned) << err.str();
    }
}

}  // namespace
}  // namespace torvik::test
