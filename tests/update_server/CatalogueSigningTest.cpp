// The vendor's side of the signed catalogue and the release-key list: what
// "sign" and "keys" write, what verifies and what a tampered byte breaks, and
// the server serving both over loopback and refusing what does not verify.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ServedRepository.h"
#include "tests/support/OtherSignature.h"
#include "tests/support/TestFiles.h"
#include "trust/SignedLists.h"
#include "update_client/ServerRequest.h"
#include "update_server/KeyListCommands.h"
#include "update_server/RepositorySigning.h"
#include "update_server/SampleRepository.h"
#include "update_server/SigningCommands.h"
#include "update_server/SnapshotSigning.h"
#include "wire/update/UpdateReplies.h"

namespace torvik::test {
namespace {

namespace fs = std::filesystem;

// Tests the vendor's signing tools against a sample repository in a temporary directory. The
// signer binds each version into a catalogue snapshot that verifies only with the vendor key,
// before its end time and with the files as signed; the signer refuses incomplete input and then
// writes nothing. The keys command keeps a release-key list signed by the root key, and the server
// serves both files and keeps what it had when a reload fails its vetting. SetUp records the
// current time once, and every end time and expiry check counts from it. HighS and FlipByte change
// files in place so that their signatures must fail.
const fs::path kKeys = TORVIK_TEST_KEYS;
// Seconds in one day, because end times are whole seconds: 90 days is 7,776,000 seconds.
constexpr std::int64_t kDay = 86400;

// A key file that does not load fails the test with the loader's error, but an empty trust is
// still returned so the test runs on and its later checks fail instead of stopping it here.
FirmwareTrust Trust(const char* publicKey) {
    std::string error;
    auto trust = LoadFirmwareTrust(kKeys / publicKey, &error);
    EXPECT_TRUE(trust) << error;
    return trust.value_or(FirmwareTrust{});
}

// Calls value() directly, so a private key that does not load throws out of the test instead of
// signing with nothing.
CFirmwareSigningKey Key(const char* privateKey) { return CFirmwareSigningKey::Load(kKeys / privateKey).value(); }

// The file's trailing signature swapped for its twin (r, n - s).
void HighS(const fs::path& file) {
    // Takes the last 64 bytes of the file as the signature; the bytes before them are left as they
    // were.
    auto bytes = ReadFileBytes(file);
    Signature signature{};
    std::copy(bytes.end() - 64, bytes.end(), signature.begin());
    // Only the signature changes, so the file still checks out mathematically, and only a check
    // that refuses a high s can catch it; the tests expect exactly that message.
    signature = OtherSignature(signature);
    std::copy(signature.begin(), signature.end(), bytes.end() - 64);
    // Rewrites the whole file with trunc, so its length stays the same and only the signature
    // bytes differ.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A negative offset counts from the end, so -1 is the last byte; tellg turns either kind into an
// absolute position.
void FlipByte(const fs::path& file, std::streamoff at) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(at, at < 0 ? std::ios::end : std::ios::beg);
    const std::streamoff where = f.tellg();
    const char c = static_cast<char>(f.get() ^ 0x01);
    // get() moved the position one byte forward, so the write must seek back to where the byte was
    // read; XOR with 1 makes a second call at the same offset restore the file.
    f.seekp(where);
    f.put(c);
}

// The server test uses server_, repo_, Start and LogLinesWith from the ServedRepository base.
class CatalogueSigning : public ServedRepository {
protected:
    void SetUp() override {
        ASSERT_TRUE(CreateSampleRepository(dir.path()));
        // Taken after the sample is built; Sign and every CheckCatalogue call measure days from
        // this one moment.
        now = UtcNow();
    }
    FirmwareRepository Loaded() const { return FirmwareRepository::Load(dir.path()).value(); }
    // Returns the signer's problems, empty when it signed. The end time is now + days * kDay, so
    // the default of 90 gives now + 7,776,000.
    std::vector<std::string> Sign(std::int64_t days = 90) {
        return SignRepository(dir.path(), Key("vendor-private.pem"), static_cast<std::uint64_t>(now + days * kDay));
    }
    fs::path Version(const char* name) const { return dir.path() / "versions" / name; }

    CTempDir dir;
    std::int64_t now = 0;
};

TEST_F(CatalogueSigning, SignerBindsEveryVersionAndItsSnapshotVerifiesOnlyUntampered) {
    // An empty problem list is required before anything else is checked, because every later check
    // assumes a signed repository.
    ASSERT_EQ(Sign(), std::vector<std::string>{});
    const FirmwareRepository repository = Loaded();
    const FirmwareTrust vendor = Trust("vendor-public.pem");
    EXPECT_EQ(CheckSignatures(repository, vendor), std::vector<std::string>{});
    EXPECT_EQ(CheckCatalogue(repository, vendor, now), std::vector<std::string>{});

    std::string mismatch;
    const auto snapshot = CheckCatalogueSnapshot(vendor, repository.catalogueSnapshot, mismatch);
    ASSERT_TRUE(snapshot) << mismatch;
    // The snapshot keeps exactly the end time Sign passed, with no rounding to days.
    EXPECT_EQ(snapshot->notAfter, static_cast<std::uint64_t>(now + 90 * kDay));
    EXPECT_EQ(snapshot->versions, repository.versions);
    EXPECT_EQ(snapshot->internalVersions, repository.internalVersions);
    // Security versions rise from 1 to 5 in version order; only V2.12 is on the internal channel,
    // and each binds the same two hardware versions.
    const struct {
        const char* name;
        std::uint32_t security;
        ReleaseChannel channel;
    } expected[] = {{"V2.01", 1, ReleaseChannel::Release},
                    {"V2.05", 2, ReleaseChannel::Release},
                    {"V2.10", 3, ReleaseChannel::Release},
                    {"V2.11", 4, ReleaseChannel::Release},
                    {"V2.12", 5, ReleaseChannel::Internal}};
    for (const auto& e : expected) {
        const VersionBinding* entry = snapshot->Find(e.name);
        ASSERT_NE(entry, nullptr) << e.name;
        EXPECT_EQ(entry->securityVersion, e.security) << e.name;
        EXPECT_EQ(entry->channel, e.channel) << e.name;
        EXPECT_EQ(entry->hardwareVersions, (std::vector<std::string>{"HW-A3", "HW1.0"})) << e.name;
        // Each version's own signed manifest must carry the same binding as the snapshot entry, in
        // format 2, so the two cannot disagree.
        const auto manifest = ParseSignedManifest(repository.Find(e.name)->signedManifest);
        ASSERT_TRUE(manifest) << e.name;
        EXPECT_EQ(manifest->manifest.format, kManifestFormat2) << e.name;
        EXPECT_EQ(manifest->manifest.binding, *entry) << e.name;
    }
    // A key that did not sign is refused, and the message names the key id found in the snapshot.
    EXPECT_EQ(CheckCatalogue(repository, Trust("stranger-public.pem"), now),
              std::vector<std::string>{"catalogue snapshot refused (key id " + KeyIdText(snapshot->keyId) + ")"});
    // 91 days is one day past the 90-day end time, so the message reads "1 days ago".
    EXPECT_EQ(CheckCatalogue(repository, vendor, now + 91 * kDay),
              std::vector<std::string>{"catalogue snapshot expired 1 days ago (sign again)"});

    // What an attacker would change, each on a fresh copy.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> change;
        // The one message that must appear among the problems CheckCatalogue reports for that
        // change; other messages may come with it.
        std::string problem;
    } tampered[] = {
        {"signature", [](const fs::path& d) { FlipByte(d / kCatalogueSnapshotFile, -1); },
         "catalogue snapshot refused (signature)"},
        {"high s", [](const fs::path& d) { HighS(d / kCatalogueSnapshotFile); },
         "catalogue snapshot refused (signature with a high s)"},
        {"not after", [](const fs::path& d) { FlipByte(d / kCatalogueSnapshotFile, 16); },
         "catalogue snapshot refused (signature)"},
        {"V2.01 listed first",
         [](const fs::path& d) { std::ofstream(d / "versions.txt") << "V2.01\nV2.11\nV2.10\nV2.05\n"; },
         "catalogue snapshot: another versions.txt"},
        {"V2.12 made public",
         [](const fs::path& d) { std::ofstream(d / "versions.txt") << "V2.12\nV2.11\nV2.10\nV2.05\nV2.01\n"; },
         "catalogue snapshot: another versions.txt"},
        {"release notes", [](const fs::path& d) { std::ofstream(d / "info.txt", std::ios::app) << "\r\n"; },
         "catalogue snapshot: another info.txt"},
    };
    for (const auto& t : tampered) {
        CTempDir copy;
        // The copy takes the whole signed tree, including the snapshot and the manifests, so only
        // the case's change differs.
        fs::copy(dir.path(), copy.path(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        t.change(copy.path());
        const auto problems = CheckCatalogue(FirmwareRepository::Load(copy.path()).value(), vendor, now);
        // Searched for rather than compared, because one change may produce several problems.
        EXPECT_NE(std::find(problems.begin(), problems.end(), t.problem), problems.end()) << t.name;
    }
}

TEST_F(CatalogueSigning, SignerNamesWhatItCannotBindAndWritesNothing) {
    const auto versionFile = [this](const char* version, const char* file) { return Version(version) / file; };
    const struct {
        const char* name;
        std::function<void()> change;
        // Each expected message gives the full path of the file that is missing or wrong, built
        // with the same helper as the change.
        std::string problem;
    } cases[] = {
        {"no security version", [&] { fs::remove(versionFile("V2.10", kSecurityVersionFile)); },
         "version V2.10: missing " + versionFile("V2.10", kSecurityVersionFile).string()},
        {"not a number", [&] { std::ofstream(versionFile("V2.10", kSecurityVersionFile)) << "3a\n"; },
         "version V2.10: " + versionFile("V2.10", kSecurityVersionFile).string() +
             " is not one decimal number from 0 to 4294967295"},
        {"no hardware versions", [&] { fs::remove(versionFile("V2.05", kHardwareVersionsFile)); },
         "version V2.05: no hardware versions (neither " + versionFile("V2.05", kHardwareVersionsFile).string() +
             " nor " + (dir.path() / kHardwareVersionsFile).string() + " lists any)"},
        {"a newer version of a lower security version",
         [&] { std::ofstream(versionFile("V2.11", kSecurityVersionFile)) << "2\n"; },
         "versions.txt: V2.11 (security version 2) is listed above V2.10 (security version 3)"},
    };
    // Rebuilding the sample before each case undoes the previous case's change, so each run of the
    // signer sees one problem only.
    for (const auto& c : cases) {
        ASSERT_TRUE(CreateSampleRepository(dir.path()));
        c.change();
        const auto problems = Sign();
        EXPECT_NE(std::find(problems.begin(), problems.end(), c.problem), problems.end()) << c.name;
        // Neither the snapshot nor V2.01's manifest exists afterwards, although V2.01 is never
        // changed, so the signer checks every version before it writes anything.
        EXPECT_FALSE(fs::exists(dir.path() / kCatalogueSnapshotFile)) << c.name;
        EXPECT_FALSE(fs::exists(Version("V2.01") / kSignedManifestFile)) << c.name;
    }

    // A version without a list of its own fits what the repository's list names.
    ASSERT_TRUE(CreateSampleRepository(dir.path()));
    // With the version's own hardware list removed, the signer falls back to the list at the top
    // of the repository.
    fs::remove(Version("V2.05") / kHardwareVersionsFile);
    // CRLF endings and a blank line; the manifest keeps just the two names, so empty lines and
    // carriage returns are dropped.
    std::ofstream(dir.path() / kHardwareVersionsFile) << "HW-B1\r\n\r\nHW-B2\n";
    ASSERT_EQ(Sign(), std::vector<std::string>{});
    const auto manifest = ParseSignedManifest(Loaded().Find("V2.05")->signedManifest);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->manifest.binding.hardwareVersions, (std::vector<std::string>{"HW-B1", "HW-B2"}));
}

TEST_F(CatalogueSigning, KeysCommandAddsAndRevokesAndItsListVerifiesWithTheRootKeyOnly) {
    std::ostringstream out;
    std::ostringstream err;
    // The 30 is the span in days that the check at now + 31 days finds expired.
    const auto add = [&](const char* rootKey, const char* releaseKey) {
        return RunKeysAdd(kKeys / rootKey, kKeys / releaseKey, 30, dir.path(), out, err);
    };
    const auto list = [&](const FirmwareTrust& roots) {
        std::string mismatch;
        return CheckReleaseKeyList(roots, test::ReadFileBytes(dir.path() / kReleaseKeyListFile), mismatch);
    };
    const FirmwareTrust root = Trust("root-public.pem");
    const KeyId vendor = Trust("vendor-public.pem").keys.at(0).id;
    const KeyId stranger = Trust("stranger-public.pem").keys.at(0).id;

    ASSERT_EQ(add("root-private.pem", "vendor-public.pem"), 0) << err.str();
    ASSERT_EQ(add("root-private.pem", "stranger-public.pem"), 0) << err.str();
    auto keys = list(root);
    ASSERT_TRUE(keys);
    // The sequence counts writes to the list: two adds give 2, and the revoke below gives 3.
    EXPECT_EQ(keys->sequence, 2u);
    EXPECT_EQ(UsableReleaseKeys(*keys, now).keys.size(), 2u);
    EXPECT_EQ(UsableReleaseKeys(*keys, now + 31 * kDay).keys.size(), 0u);
    // The vendor key is a release key on the list, yet it cannot verify the list itself.
    EXPECT_FALSE(list(Trust("vendor-public.pem"))) << "only the root key vouches for the list";

    // Revokes by the key id's text; the stranger's key stays usable.
    ASSERT_EQ(RunKeysRevoke(kKeys / "root-private.pem", KeyIdText(vendor), dir.path(), out, err), 0) << err.str();
    keys = list(root);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->sequence, 3u);
    const FirmwareTrust usable = UsableReleaseKeys(*keys, now);
    ASSERT_EQ(usable.keys.size(), 1u);
    EXPECT_EQ(usable.keys[0].id, stranger);

    // Refused, the list left as it was.
    const auto before = test::ReadFileBytes(dir.path() / kReleaseKeyListFile);
    // Each refused command returns 1; the byte comparison after them shows that none of them
    // rewrote the list.
    EXPECT_EQ(add("root-private.pem", "vendor-public.pem"), 1) << "revoked stays revoked";
    EXPECT_EQ(add("stranger-private.pem", "vendor-public.pem"), 1) << "another root";
    EXPECT_EQ(add("root-private.pem", "root-private.pem"), 1) << "no public key";
    // An id text that names no key on the list, then a shorter id text; both are refused.
    EXPECT_EQ(RunKeysRevoke(kKeys / "root-private.pem", "0011223344556677", dir.path(), out, err), 1);
    EXPECT_EQ(RunKeysRevoke(kKeys / "root-private.pem", "00112233", dir.path(), out, err), 1);
    EXPECT_EQ(test::ReadFileBytes(dir.path() / kReleaseKeyListFile), before);

    // Flipping the same byte twice restores the file, so the passing check afterwards shows that
    // the failure came from the change alone.
    FlipByte(dir.path() / kReleaseKeyListFile, 30);
    EXPECT_FALSE(list(root));
    FlipByte(dir.path() / kReleaseKeyListFile, 30);
    ASSERT_TRUE(list(root));
    HighS(dir.path() / kReleaseKeyListFile);
    std::string mismatch;
    // A high s gets its own reason, unlike a flipped byte.
    EXPECT_FALSE(CheckReleaseKeyList(root, ReadFileBytes(dir.path() / kReleaseKeyListFile), mismatch));
    EXPECT_EQ(mismatch, "signature with a high s");
}

TEST_F(CatalogueSigning, ServerServesTheSnapshotAndKeyListAsWrittenAndRefusesWhatDoesNotVerify) {
    // Sends kind as the third byte of the first field. Each reply record is copied into its own
    // Bytes so the result outlives r.
    const auto fetch = [this](std::uint8_t kind) {
        ServerSettings settings;
        settings.address = "127.0.0.1";
        settings.port = server_->Port();
        CServerRequest r(settings);
        const std::uint8_t code[] = {0x0B, 0x01, kind};
        r.AddField(code, 3);
        r.AddField("ch", 2);
        EXPECT_EQ(r.Execute(), ServerOk);
        std::vector<Bytes> records;
        for (std::int32_t i = 0; i < r.ReplyCount(); ++i) records.emplace_back(r.Reply(i).begin(), r.Reply(i).end());
        return records;
    };
    // Read-only views over records for the decoders; records must stay alive while they are used.
    const auto spans = [](const std::vector<Bytes>& records) {
        return std::vector<std::span<const std::uint8_t>>(records.begin(), records.end());
    };

    // Loaded before anything is signed, so the first fetches meet a repository with no snapshot or
    // key list.
    repo_ = LoadedRepository(dir.path());
    UpdateServerOptions options;
    // The vendor trust is loaded once; the current time is read again each time a candidate
    // repository is vetted.
    options.vetRepository = [vendor = Trust("vendor-public.pem")](const FirmwareRepository& candidate) {
        return CheckCatalogue(candidate, vendor, UtcNow());
    };
    // Turns the days left into the warning text that SnapshotExpiry tests.
    options.warnRepository = [](const FirmwareRepository& r) {
        return SnapshotExpiryWarning(DaysLeft(*r.snapshotNotAfter, UtcNow()));
    };
    Start(options);
    // Without a snapshot or key list, each kind gets a single record back, and no expiry metric is
    // set.
    for (const std::uint8_t kind : {std::uint8_t{0x09}, std::uint8_t{0x0A}})
        EXPECT_EQ(fetch(kind).size(), 1u) << "none yet: refused";
    EXPECT_FALSE(server_->Metrics().snapshotExpiryDays);

    // Ten days, so the reload below falls within the fourteen-day warning and logs one warning
    // line.
    ASSERT_EQ(Sign(10), std::vector<std::string>{});
    std::ostringstream out;
    ASSERT_EQ(RunKeysAdd(kKeys / "root-private.pem", kKeys / "vendor-public.pem", 30, dir.path(), out, out), 0);
    ASSERT_TRUE(server_->Reload(dir.path()));
    EXPECT_EQ(LogLinesWith("warning: the catalogue snapshot expires in "), 1u);
    const auto days = server_->Metrics().snapshotExpiryDays;
    ASSERT_TRUE(days);
    // Time passes between now and the reload, so the days left may read 9 or 10.
    EXPECT_TRUE(*days == 9 || *days == 10) << *days;

    const auto snapshot = fetch(0x09);
    CatalogueSnapshotReply snapshotReply;
    ASSERT_EQ(DecodeCatalogueSnapshotReply(spans(snapshot), snapshotReply), ServerOk);
    // The server sends the signed files byte for byte as the tools wrote them.
    EXPECT_EQ(snapshotReply.signedSnapshot, ReadFileBytes(dir.path() / kCatalogueSnapshotFile));
    const auto keyList = fetch(0x0A);
    ReleaseKeyListReply keyReply;
    ASSERT_EQ(DecodeReleaseKeyListReply(spans(keyList), keyReply), ServerOk);
    EXPECT_EQ(keyReply.signedKeyList, ReadFileBytes(dir.path() / kReleaseKeyListFile));

    const auto served = server_->Repository();
    // A flipped byte five from the end spoils the snapshot's signature, so vetting refuses the
    // reload, the old repository stays in service, and one refusal is logged.
    FlipByte(dir.path() / kCatalogueSnapshotFile, -5);
    EXPECT_FALSE(server_->Reload(dir.path()));
    EXPECT_EQ(server_->Repository(), served);
    EXPECT_EQ(LogLinesWith("catalogue snapshot refused (signature)"), 1u);
}

// Fifteen days left gives no warning, fourteen down to zero warn, and a negative count says the
// snapshot expired.
TEST(SnapshotExpiry, WarnsFromFourteenDaysBeforeTheEndAndTheMetricsShowTheDaysLeft) {
    const struct {
        std::int64_t days;
        std::string warning;
    } cases[] = {
        {15, ""},
        {14, "warning: the catalogue snapshot expires in 14 days; sign the repository again"},
        {0, "warning: the catalogue snapshot expires in 0 days; sign the repository again"},
        {-2, "warning: the catalogue snapshot expired 2 days ago; signed tools offer nothing until it is signed again"},
    };
    for (const auto& c : cases) EXPECT_EQ(SnapshotExpiryWarning(c.days), c.warning) << c.days;

    ServerMetrics metrics;
    // With no expiry value set, the metrics text has no snapshot line at all; a value of -3
    // appears as its own line.
    EXPECT_EQ(PrometheusText(metrics).find("snapshot"), std::string::npos);
    metrics.snapshotExpiryDays = -3;
    EXPECT_NE(PrometheusText(metrics).find("\ntorvik_catalogue_snapshot_expiry_days -3\n"), std::string::npos);
}

}  // namespace
}  // namespace torvik::test
