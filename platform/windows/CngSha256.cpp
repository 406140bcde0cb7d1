/*
 * Computes SHA-256 through CNG: the constructor opens the provider and a hash object, Update feeds
 * bytes into it, and Finish yields the digest. The State's ok flag records whether every step so
 * far worked; once it is false, Update does nothing and Finish returns nullopt.
 */
#include "platform/Sha256.h"
#include "platform/windows/CngHandles.h"

namespace torvik {

struct CSha256::State {
    cng::Algorithm algorithm;
    cng::Hash hash;
    bool ok = false;
};

CSha256::CSha256() : state_(std::make_unique<State>()) {
    state_->algorithm = cng::OpenAlgorithm(BCRYPT_SHA256_ALGORITHM);
    BCRYPT_HASH_HANDLE hash = nullptr;
    state_->ok = state_->algorithm &&
                 cng::Succeeded(::BCryptCreateHash(state_->algorithm.get(), &hash, nullptr, 0, nullptr, 0, 0));
    state_->hash.reset(hash);
}

CSha256::~CSha256() = default;

void CSha256::Update(std::span<const std::uint8_t> bytes) {
    // BCryptHashData takes at most 4 GiB a call.
    constexpr std::size_t kStep = 1u << 30;
    // Steps are 1 GiB each, so 3 GiB plus 5 bytes takes four calls, the last of 5 bytes; an empty
    // span makes no call.
    for (std::size_t at = 0; state_->ok && at < bytes.size(); at += kStep) {
        const std::size_t n = std::min(kStep, bytes.size() - at);
        state_->ok = cng::Succeeded(
            ::BCryptHashData(state_->hash.get(), const_cast<PUCHAR>(bytes.data() + at), static_cast<ULONG>(n), 0));
    }
}

std::optional<Sha256Digest> CSha256::Finish() {
    Sha256Digest digest{};
    const bool ok = state_->ok && cng::Succeeded(::BCryptFinishHash(state_->hash.get(), digest.data(),
                                                                    static_cast<ULONG>(digest.size()), 0));
    // Finish works once: a second call returns nullopt.
    state_->ok = false;
    if (!ok) return std::nullopt;
    return digest;
}

}  // namespace torvik
