/*
 * Loads an ECDSA P-256 private key from a PEM file and signs messages with it over SHA-256. It
 * also reads a PEM file of one or more P-256 public keys into their points. The private key is
 * held in the Key struct defined here, together with its public point, which is taken once at
 * load. Sign hands OpenSSL's DER signature to LowSRawSignature to get the wire's fixed form. Every
 * failure goes through Fail, so the caller gets an empty optional and, when it asked, a reason.
 */
#include <openssl/err.h>
#include <openssl/pem.h>

#include <fstream>
#include <string_view>

#include "platform/FirmwareSigning.h"
#include "platform/posix/OpenSslP256.h"

namespace torvik {
namespace {

// Shared failure exit. It stores the reason only when error is not null and empties OpenSSL's
// per-thread error queue, so a later OpenSSL check does not see these stale entries; it always
// gives an empty optional.
template <typename T>
std::optional<T> Fail(std::string* error, std::string why) {
    if (error) *error = std::move(why);
    ERR_clear_error();
    return std::nullopt;
}

}  // namespace

struct CFirmwareSigningKey::Key {
    openssl::Pkey pkey;
};

CFirmwareSigningKey::CFirmwareSigningKey(std::unique_ptr<Key> key, const P256Point& point)
    : key_(std::move(key)), point_(point) {}
CFirmwareSigningKey::~CFirmwareSigningKey() = default;
CFirmwareSigningKey::CFirmwareSigningKey(CFirmwareSigningKey&&) noexcept = default;
CFirmwareSigningKey& CFirmwareSigningKey::operator=(CFirmwareSigningKey&&) noexcept = default;

// Takes the first private key in the PEM and passes no password callback. PointOf then refuses any
// key that is not P-256, so a valid RSA or other-curve key still fails with its own message.
std::optional<CFirmwareSigningKey> CFirmwareSigningKey::Load(const std::filesystem::path& pem, std::string* error) {
    openssl::Bio file(BIO_new_file(pem.c_str(), "r"));
    if (!file) return Fail<CFirmwareSigningKey>(error, "cannot read " + pem.string());
    openssl::Pkey pkey(PEM_read_bio_PrivateKey(file.get(), nullptr, nullptr, nullptr));
    if (!pkey) return Fail<CFirmwareSigningKey>(error, pem.string() + " holds no private key");
    const auto point = openssl::PointOf(pkey.get());
    if (!point) return Fail<CFirmwareSigningKey>(error, pem.string() + " is not an ECDSA P-256 key");
    auto key = std::make_unique<Key>();
    key->pkey = std::move(pkey);
    return CFirmwareSigningKey(std::move(key), *point);
}

std::optional<Signature> CFirmwareSigningKey::Sign(std::span<const std::uint8_t> message) const {
    openssl::MdContext context(EVP_MD_CTX_new());
    std::size_t length = 0;
    // Two passes: this first EVP_DigestSign has a null buffer and only reports the largest DER
    // length; the second writes the signature and sets length to its real size, which can be
    // shorter, hence the resize after it.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key_->pkey.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, message.data(), message.size()) != 1)
        return Fail<Signature>(nullptr, {});
    std::vector<std::uint8_t> der(length);
    if (EVP_DigestSign(context.get(), der.data(), &length, message.data(), message.size()) != 1)
        return Fail<Signature>(nullptr, {});
    der.resize(length);
    // The DER is re-encoded as the fixed-width wire signature, with s turned to its low form.
    return openssl::LowSRawSignature(der);
}

// Accepts the file only when it holds no private key, every PEM block is a complete PUBLIC KEY
// block of a P-256 key, every END marker belongs to a parsed block, and at least one key is found.
// Messages number blocks from 1.
std::optional<std::vector<P256Point>> LoadP256PublicKeys(const std::filesystem::path& pem, std::string* error) {
    std::ifstream file(pem, std::ios::binary);
    if (!file) return Fail<std::vector<P256Point>>(error, "cannot read " + pem.string());
    // Read in blocks: GCC's optimiser raises false null-pointer warnings on
    // istreambuf_iterator.
    std::string text;
    char chunk[4096];
    // On the last partial chunk, read fails but gcount still holds its size, so the loop goes on
    // until a read brings nothing at all.
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0)
        text.append(chunk, static_cast<std::size_t>(file.gcount()));
    // Every block must be a finished public key: a private key here would be
    // the signing key lying on the server, and an unfinished or foreign block
    // a damaged file that the keys before it would hide.
    if (text.find("PRIVATE KEY") != std::string::npos)
        return Fail<std::vector<P256Point>>(error, pem.string() + " holds a private key; give the public key file");
    static constexpr std::string_view kAnyBegin = "-----BEGIN ";
    static constexpr std::string_view kAnyEnd = "-----END ";
    static constexpr std::string_view kBegin = "-----BEGIN PUBLIC KEY-----";
    static constexpr std::string_view kEnd = "-----END PUBLIC KEY-----";
    std::vector<P256Point> points;
    std::size_t ends = 0;
    // Counts END markers of every kind. Compared after the loop with the keys parsed, this catches
    // an END with no BEGIN: for example, three ENDs against two keys is refused.
    for (std::size_t at = text.find(kAnyEnd); at != std::string::npos; at = text.find(kAnyEnd, at + 1)) ++ends;
    // The step searches again from at, which the body has already moved past this block's END
    // marker, so a block is never read twice.
    for (std::size_t at = text.find(kAnyBegin); at != std::string::npos; at = text.find(kAnyBegin, at)) {
        const std::string number = std::to_string(points.size() + 1);
        if (text.compare(at, kBegin.size(), kBegin) != 0)
            return Fail<std::vector<P256Point>>(error, pem.string() + ": block " + number + " is not a public key");
        const std::size_t end = text.find(kEnd, at);
        // A BEGIN before this block's END means the block was cut off and another one started. For
        // example, BEGIN at 0, the next BEGIN at 300 and END at 500 give next 300 < end 500.
        const std::size_t next = text.find(kAnyBegin, at + kBegin.size());
        if (end == std::string::npos || next < end)
            return Fail<std::vector<P256Point>>(error, pem.string() + ": key " + number + " is unfinished");
        // Each block on its own, so that the end of the file is no error to
        // tell from a damaged key.
        const std::string_view block(text.data() + at, end + kEnd.size() - at);
        at = end + kEnd.size();
        // The memory BIO reads the block in place; text lives until the function returns, so the
        // bytes stay valid while the BIO uses them.
        openssl::Bio memory(BIO_new_mem_buf(block.data(), static_cast<int>(block.size())));
        openssl::Pkey key(memory ? PEM_read_bio_PUBKEY(memory.get(), nullptr, nullptr, nullptr) : nullptr);
        const auto point = key ? openssl::PointOf(key.get()) : std::nullopt;
        if (!point) {
            return Fail<std::vector<P256Point>>(error,
                                                pem.string() + ": key " + number + " is not an ECDSA P-256 public key");
        }
        points.push_back(*point);
    }
    if (ends != points.size())
        return Fail<std::vector<P256Point>>(error, pem.string() + ": a block ends that did not begin");
    if (points.empty()) return Fail<std::vector<P256Point>>(error, pem.string() + " holds no public key");
    return points;
}

}  // namespace torvik
