/*
 * Signs the sample repository inside the test process, once with the vendor key and once with the
 * stranger key, and keeps both for the rest of the run. Each signing makes the sample in a
 * temporary folder, signs it with a private key from TORVIK_TEST_KEYS until the default number of
 * snapshot days from now, and loads the signed folder back.
 */
#include <stdexcept>

#include "tests/support/TestFiles.h"
#include "tests/workflows/SignedSamples.h"
#include "update_server/SampleRepository.h"
#include "update_server/SigningCommands.h"
#include "update_server/SnapshotSigning.h"

namespace torvik::test {
namespace {

std::shared_ptr<const FirmwareRepository> SignedSample(const char* privateKey) {
    const CTempDir dir;
    std::string error;
    const auto key = CFirmwareSigningKey::Load(std::filesystem::path(TORVIK_TEST_KEYS) / privateKey, &error);
    if (!key) throw std::runtime_error(error);
    // The day count is widened to 64 bits before the multiply, so the seconds cannot overflow a
    // narrower type.
    const auto notAfter = static_cast<std::uint64_t>(UtcNow()) + std::uint64_t{kDefaultSnapshotDays} * 86400;
    if (!CreateSampleRepository(dir.path()) || !SignRepository(dir.path(), *key, notAfter).empty())
        throw std::runtime_error("cannot sign the sample repository");
    // Loaded while the temporary folder still exists.
    auto repository = FirmwareRepository::Load(dir.path(), &error);
    if (!repository) throw std::runtime_error(error);
    return std::make_shared<const FirmwareRepository>(std::move(*repository));
}

}  // namespace

const SignedSamples& LoadSignedSamples() {
    // Built on the first call only; if a signing throws, the static stays unbuilt and the next
    // call tries again.
    static const SignedSamples samples{SignedSample("vendor-private.pem"), SignedSample("stranger-private.pem")};
    return samples;
}

}  // namespace torvik::test
