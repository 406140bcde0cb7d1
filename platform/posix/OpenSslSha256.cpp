/*
 * Computes SHA-256 in steps through an OpenSSL digest context kept in the private State. The ok
 * flag records whether every step so far has succeeded, so a failure at any point becomes an empty
 * result from Finish.
 */
#include <openssl/evp.h>

#include "platform/Sha256.h"
#include "platform/posix/OpenSslHandles.h"

namespace torvik {

struct CSha256::State {
    openssl::MdContext context{EVP_MD_CTX_new()};
    bool ok = false;
};

CSha256::CSha256() : state_(std::make_unique<State>()) {
    state_->ok = state_->context && EVP_DigestInit_ex(state_->context.get(), EVP_sha256(), nullptr) == 1;
}

CSha256::~CSha256() = default;

void CSha256::Update(std::span<const std::uint8_t> bytes) {
    if (state_->ok && !bytes.empty()) {
        state_->ok = EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) == 1;
    }
}

std::optional<Sha256Digest> CSha256::Finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    const bool ok =
        state_->ok && EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length) == 1 && length == digest.size();
    // Finish ends the hash whatever the outcome. After it, Update calls are ignored and a second
    // Finish gives nothing.
    state_->ok = false;
    if (!ok) return std::nullopt;
    return digest;
}

}  // namespace torvik
