/*
 * Loads the signed sample repositories from folders inside the directory named by
 * TORVIK_REFERENCE_SERVER, each set once per process on its first call. Every load throws when the
 * variable is unset or empty or a folder fails to load, naming the folder in the message.
 */
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tests/workflows/SignedSamples.h"

namespace torvik::test {
namespace {

// A repository in the folder of the server ctest started (TORVIK_REFERENCE_SERVER).
std::shared_ptr<const FirmwareRepository> Signed(const char* name) {
    const char* state = std::getenv("TORVIK_REFERENCE_SERVER");
    // An empty value counts as unset.
    if (state == nullptr || *state == '\0') throw std::runtime_error("TORVIK_REFERENCE_SERVER is not set");
    std::string error;
    auto repository = FirmwareRepository::Load(std::filesystem::path(state) / name, &error);
    if (!repository) throw std::runtime_error(std::string(name) + ": " + error);
    return std::make_shared<const FirmwareRepository>(std::move(*repository));
}

}  // namespace

const SignedSamples& LoadSignedSamples() {
    static const SignedSamples samples{Signed("repository"), Signed("repository-stranger")};
    return samples;
}

const KeyListedSamples& LoadKeyListedSamples() {
    // All three key-listed repositories are loaded together on the first call, so one missing
    // folder fails the whole set.
    static const KeyListedSamples samples{Signed("repository-listed"), Signed("repository-revoked"),
                                          Signed("repository-short-lived")};
    return samples;
}

}  // namespace torvik::test
