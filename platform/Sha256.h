#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace torvik {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 through the platform's library (OpenSSL on Linux, CNG on Windows).
// Finish gives nothing when the library failed at any step; the hash is then
// spent and no digest may be trusted.
class CSha256 {
public:
    CSha256();
    ~CSha256();
    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;

    void Update(std::span<const std::uint8_t> bytes);
    std::optional<Sha256Digest> Finish();

    // The digest of `bytes` in one call.
    static std::optional<Sha256Digest> Of(std::span<const std::uint8_t> bytes);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace torvik
