#include "update_server/SigningCommands.h"

#include <fstream>

#include "trust/ManifestCheck.h"
#include "update_server/FirmwareRepository.h"
#include "update_server/RepositorySigning.h"
#include "update_server/SnapshotSigning.h"
#include "wire/update/CatalogueSnapshot.h"

namespace torvik {
namespace {

bool WriteWhole(const std::filesystem::path& path, const Bytes& bytes) {
    // Written beside and renamed, so that a server reloading meanwhile reads
    // the old file or the new one, never half of one.
    const std::filesystem::path temporary = path.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) return false;
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    return !ec;
}

}  // namespace

bool WriteSignedFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    return WriteWhole(path, bytes);
}

std::vector<std::string> SignRepository(const std::filesystem::path& dir, const CFirmwareSigningKey& key,
                                        std::uint64_t notAfter) {
    std::string error;
    const auto repository = FirmwareRepository::Load(dir, &error);
    if (!repository) return {"cannot load " + dir.string() + ": " + error};
    const auto keyId = KeyIdOf(key.PublicPoint());
    if (!keyId) return {"cannot compute the key id"};

    std::vector<std::string> problems;
    const auto bindings = ReadVersionBindings(dir, *repository, problems);
    if (!bindings) return problems;
    for (std::size_t i = 0; i < repository->firmware.size(); ++i) {
        const FirmwareVersion& version = repository->firmware[i];
        auto manifest = DescribeVersion(*repository, version, *keyId);
        if (manifest) {
            manifest->format = kManifestFormat2;
            manifest->binding = (*bindings)[i];
        }
        const Bytes bytes = manifest ? EncodeManifest(*manifest) : Bytes();
        const auto signature = manifest ? key.Sign(bytes) : std::nullopt;
        if (!signature) {
            problems.push_back("version " + version.name + ": cannot be signed");
            continue;
        }
        const auto path = dir / "versions" / version.name / kSignedManifestFile;
        if (!WriteWhole(path, EncodeSignedManifest(bytes, *signature))) {
            problems.push_back("version " + version.name + ": cannot write " + path.string());
        }
    }
    if (!problems.empty()) return problems;

    // The snapshot last: it vouches for the manifests just written.
    const auto snapshot = DescribeCatalogue(*repository, *bindings, *keyId, notAfter);
    const auto bytes = snapshot ? EncodeCatalogueSnapshot(*snapshot) : std::nullopt;
    const auto signature = bytes ? key.Sign(*bytes) : std::nullopt;
    if (!signature) return {"the catalogue snapshot cannot be signed"};
    std::vector<std::uint8_t> signedSnapshot = *bytes;
    signedSnapshot.insert(signedSnapshot.end(), signature->begin(), signature->end());
    if (!WriteWhole(dir / kCatalogueSnapshotFile, signedSnapshot))
        problems.push_back("cannot write " + (dir / kCatalogueSnapshotFile).string());
    return problems;
}

std::optional<FirmwareTrust> LoadFirmwareTrust(const std::filesystem::path& pem, std::string* error) {
    const auto points = LoadP256PublicKeys(pem, error);
    if (!points) return std::nullopt;
    FirmwareTrust trust = FirmwareTrust::FromPoints(*points);
    if (trust.keys.size() != points->size()) {
        if (error) *error = "cannot compute the key ids of " + pem.string();
        return std::nullopt;
    }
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
    const std::uint64_t notAfter = static_cast<std::uint64_t>(UtcNow()) + std::uint64_t{expiresDays} * 86400;
    const auto problems = SignRepository(dir, *key, notAfter);
    for (const auto& problem : problems) err << dir.string() << ": " << problem << "\n";
    if (!problems.empty()) return 1;
    const auto id = KeyIdOf(key->PublicPoint());
    out << dir.string() << ": every version and the catalogue signed with key "
        << (id ? KeyIdText(*id) : std::string("?")) << ", the catalogue valid for " << expiresDays << " days\n";
    return 0;
}

}  // namespace torvik
