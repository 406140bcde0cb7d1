/*
 * Signs a firmware repository on disk and reads it back to verify the result. SignRepository loads
 * the repository and reads each version's bindings, all before writing anything. It then writes
 * one signed manifest per version, then the signed catalogue snapshot, then reloads the directory
 * and checks both with the key's public half. RunSignCommand is the "sign" entry point: it loads
 * the key, warns about a loose file mode, turns a day count into an expiry time and reports the
 * outcome.
 */
#include "update_server/SigningCommands.h"

#include <cstring>

#include "platform/DurableFile.h"
#include "trust/ManifestCheck.h"
#include "update_server/FirmwareRepository.h"
#include "update_server/RepositorySigning.h"
#include "update_server/SnapshotSigning.h"
#include "wire/update/CatalogueSnapshot.h"

namespace torvik {
namespace {

// Group or others may read the file: a signing key should be its owner's alone.
bool ReadableByOthers(const std::filesystem::path& file) {
    using std::filesystem::perms;
    // A status error gives false, so a missing file or one that cannot be inspected raises no
    // warning.
    std::error_code ec;
    const perms mode = std::filesystem::status(file, ec).permissions();
    return !ec && (mode & (perms::group_read | perms::others_read)) != perms::none;
}

}  // namespace

std::vector<std::string> SignRepository(const std::filesystem::path& dir, const CFirmwareSigningKey& key) {
    // With the default of 90 days, notAfter is now plus 7776000 seconds.
    return SignRepository(dir, key, static_cast<std::uint64_t>(UtcNow()) + std::uint64_t{kDefaultSnapshotDays} * 86400);
}

bool WriteSignedFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // ReplaceFileDurably reports success as 0 and failure as an errno value, as its use with
    // strerror below shows.
    return ReplaceFileDurably(path, bytes) == 0;
}

std::vector<std::string> SignRepository(const std::filesystem::path& dir, const CFirmwareSigningKey& key,
                                        std::uint64_t notAfter) {
    std::string error;
    // Load or key-id failure gives one problem and writes nothing.
    const auto repository = FirmwareRepository::Load(dir, &error);
    if (!repository) return {"cannot load " + dir.string() + ": " + error};
    const auto keyId = KeyIdOf(key.PublicPoint());
    if (!keyId) return {"cannot compute the key id"};

    std::vector<std::string> problems;
    // Every binding problem at once, still before any file is written.
    const auto bindings = ReadVersionBindings(dir, *repository, problems);
    if (!bindings) return problems;
    // Index i pairs firmware[i] with (*bindings)[i]; ReadVersionBindings pushes exactly one
    // binding per firmware entry, in the same order.
    for (std::size_t i = 0; i < repository->firmware.size(); ++i) {
        const FirmwareVersion& version = repository->firmware[i];
        auto manifest = DescribeVersion(*repository, version, *keyId);
        if (manifest) {
            // Format and binding are set before encoding, so the signature covers the binding.
            manifest->format = kManifestFormat2;
            manifest->binding = (*bindings)[i];
        }
        // When DescribeVersion fails, the bytes stay empty and the signature null. That version
        // gets one problem, and the loop goes on so every failing version is named.
        const Bytes bytes = manifest ? EncodeManifest(*manifest) : Bytes();
        const auto signature = manifest ? key.Sign(bytes) : std::nullopt;
        if (!signature) {
            problems.push_back("version " + version.name + ": cannot be signed");
            continue;
        }
        // Written beside and renamed, so that a server reloading meanwhile
        // reads the old file or the new one, never half of one.
        const auto path = dir / "versions" / version.name / kSignedManifestFile;
        if (const int written = ReplaceFileDurably(path, EncodeSignedManifest(bytes, *signature))) {
            problems.push_back("version " + version.name + ": cannot write " + path.string() + ": " +
                               std::strerror(written));
        }
    }
    // After any version failure the snapshot is not written; manifests already replaced stay on
    // disk.
    if (!problems.empty()) return problems;

    // The snapshot last: it vouches for the manifests just written.
    const auto snapshot = DescribeCatalogue(*repository, *bindings, *keyId, notAfter);
    const auto bytes = snapshot ? EncodeCatalogueSnapshot(*snapshot) : std::nullopt;
    const auto signature = bytes ? key.Sign(*bytes) : std::nullopt;
    if (!signature) return {"the catalogue snapshot cannot be signed"};
    // The signed snapshot file is the encoded snapshot followed directly by its signature.
    std::vector<std::uint8_t> signedSnapshot = *bytes;
    signedSnapshot.insert(signedSnapshot.end(), signature->begin(), signature->end());
    if (const int written = ReplaceFileDurably(dir / kCatalogueSnapshotFile, signedSnapshot))
        return {"cannot write " + (dir / kCatalogueSnapshotFile).string() + ": " + std::strerror(written)};

    // What a server will read, loaded again and checked with the public half.
    const FirmwareTrust own{{TrustedKey{*keyId, key.PublicPoint()}}};
    const auto written = FirmwareRepository::Load(dir, &error);
    if (!written) return {"cannot load " + dir.string() + " again to check it: " + error};
    // Problems found here are reported after the files are already on disk, hence the "written,
    // but" prefix.
    for (std::string& problem : CheckSignatures(*written, own)) problems.push_back("written, but " + problem);
    for (std::string& problem : CheckCatalogue(*written, own, UtcNow())) problems.push_back("written, but " + problem);
    return problems;
}

std::optional<FirmwareTrust> LoadFirmwareTrust(const std::filesystem::path& pem, std::string* error) {
    const auto points = LoadP256PublicKeys(pem, error);
    if (!points) return std::nullopt;
    auto trust = FirmwareTrust::FromPoints(*points);
    if (!trust && error) *error = "cannot compute the key ids of " + pem.string();
    return trust;
}

int RunSignCommand(const std::filesystem::path& keyFile, const std::filesystem::path& dir, std::ostream& out,
                   std::ostream& err, unsigned expiresDays) {
    std::string error;
    const auto key = CFirmwareSigningKey::Load(keyFile, &error);
    if (!key) {
        err << error << "\n";
        return 1;
    }
    if (ReadableByOthers(keyFile))
        err << "warning: " << keyFile.string() << " can be read by others than its owner (chmod 600 it)\n";
    // Computed in 64 bits: 36500 days is 3153600000 seconds, added to now without overflow.
    const std::uint64_t notAfter = static_cast<std::uint64_t>(UtcNow()) + std::uint64_t{expiresDays} * 86400;
    const auto problems = SignRepository(dir, *key, notAfter);
    // Each problem is prefixed with the directory; any problem makes the status 1 and suppresses
    // the success line.
    for (const auto& problem : problems) err << dir.string() << ": " << problem << "\n";
    if (!problems.empty()) return 1;
    const auto id = KeyIdOf(key->PublicPoint());
    out << dir.string() << ": every version and the catalogue signed with key "
        << (id ? KeyIdText(*id) : std::string("?")) << ", the catalogue valid for " << expiresDays << " days\n";
    return 0;
}

}  // namespace torvik
