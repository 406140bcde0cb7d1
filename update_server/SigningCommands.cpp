#include "update_server/SigningCommands.h"

#include <fstream>

#include "trust/ManifestCheck.h"
#include "update_server/FirmwareRepository.h"
#include "update_server/RepositorySigning.h"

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

std::vector<std::string> SignRepository(const std::filesystem::path& dir, const CFirmwareSigningKey& key) {
    std::string error;
    const auto repository = FirmwareRepository::Load(dir, &error);
    if (!repository) return {"cannot load " + dir.string() + ": " + error};
    const auto keyId = KeyIdOf(key.PublicPoint());
    if (!keyId) return {"cannot compute the key id"};

    std::vector<std::string> problems;
    for (const FirmwareVersion& version : repository->firmware) {
        const auto manifest = DescribeVersion(*repository, version, *keyId);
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
                   std::ostream& err) {
    std::string error;
    const auto key = CFirmwareSigningKey::Load(keyFile, &error);
    if (!key) {
        err << error << "\n";
        return 1;
    }
    const auto problems = SignRepository(dir, *key);
    for (const auto& problem : problems) err << dir.string() << ": " << problem << "\n";
    if (!problems.empty()) return 1;
    const auto id = KeyIdOf(key->PublicPoint());
    out << dir.string() << ": every version signed with key " << (id ? KeyIdText(*id) : std::string("?")) << "\n";
    return 0;
}

}  // namespace torvik
