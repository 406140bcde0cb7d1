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
    // ECDSA with SHA-256 over `message`, r then s, s at most n/2 (the
    // low-s form the tool requires); nothing when OpenSSL fails.
    std::optional<Signature> Sign(std::span<const std::uint8_t> message) const;

private:
    struct Key;
    explicit CFirmwareSigningKey(std::unique_ptr<Key> key, const P256Point& point);
    std::unique_ptr<Key> key_;
    P256Point point_{};
};

// Every public key of a PEM file, in file order, from one read of it; nothing
// (and why in `error`) when the file cannot be read, holds no key, a key that
// is not P-256, a private key, or any block that is not a finished public key.
std::optional<std::vector<P256Point>> LoadP256PublicKeys(const std::filesystem::path& pem,
                                                         std::string* error = nullptr);

}  // namespace torvik
