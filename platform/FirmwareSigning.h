#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "wire/update/FirmwareManifest.h"
#include "wire/update/P256PublicKey.h"

namespace torvik {

// The vendor's side, on Linux only (OpenSSL): a P-256 private key read from
// a PEM file, signing in the wire's signature form.
class CFirmwareSigningKey {
public:
    ~CFirmwareSigningKey();
    CFirmwareSigningKey(CFirmwareSigningKey&&) noexcept;
    CFirmwareSigningKey& operator=(CFirmwareSigningKey&&) noexcept;

    // The key in `pem`; nothing (and why in `error`) for anything but one
    // readable P-256 private key.
    static std::optional<CFirmwareSigningKey> Load(const std::filesystem::path& pem, std::string* error = nullptr);

    const P256Point& PublicPoint() const { return point_; }
    // ECDSA with SHA-256 over `message`, r then s; nothing when OpenSSL fails.
    std::optional<Signature> Sign(std::span<const std::uint8_t> message) const;

private:
    struct Key;
    explicit CFirmwareSigningKey(std::unique_ptr<Key> key, const P256Point& point);
    std::unique_ptr<Key> key_;
    P256Point point_{};
};

// Every public key of a PEM file, in file order; nothing (and why in `error`)
// when the file cannot be read, holds no key, or holds one that is not P-256.
std::optional<std::vector<P256Point>> LoadP256PublicKeys(const std::filesystem::path& pem,
                                                         std::string* error = nullptr);

}  // namespace torvik
