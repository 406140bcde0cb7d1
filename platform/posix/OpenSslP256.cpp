/*
 * Converts P-256 ECDSA signatures between the wire's raw form (r then s at equal width) and the
 * DER that OpenSSL signs and verifies with. It also takes a key's public point by encoding the key
 * as SubjectPublicKeyInfo and handing those bytes to the wire's own parser.
 */
#include "platform/posix/OpenSslP256.h"

#include <openssl/bn.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>

namespace torvik::openssl {
namespace {

// The width of each of r and s in the raw form.
constexpr int kHalf = static_cast<int>(kSignatureBytes / 2);

}  // namespace

std::optional<std::vector<std::uint8_t>> DerSignature(const Signature& signature) {
    Bignum r(BN_bin2bn(signature.data(), kHalf, nullptr));
    Bignum s(BN_bin2bn(signature.data() + kHalf, kHalf, nullptr));
    EcdsaSig sig(ECDSA_SIG_new());
    // ECDSA_SIG_set0 takes ownership of r and s only when it succeeds, so they are released from
    // their unique_ptrs just after it; on any failure here they are still freed by their own
    // wrappers.
    if (!r || !s || !sig || ECDSA_SIG_set0(sig.get(), r.get(), s.get()) != 1) return std::nullopt;
    r.release();  // owned by sig now
    s.release();
    // This first call only measures, since the output is null; the second call writes the bytes
    // and advances out.
    const int length = i2d_ECDSA_SIG(sig.get(), nullptr);
    if (length <= 0) return std::nullopt;
    std::vector<std::uint8_t> der(static_cast<std::size_t>(length));
    unsigned char* out = der.data();
    if (i2d_ECDSA_SIG(sig.get(), &out) != length) return std::nullopt;
    return der;
}

std::optional<Signature> LowSRawSignature(std::span<const std::uint8_t> der) {
    const unsigned char* in = der.data();
    EcdsaSig sig(d2i_ECDSA_SIG(nullptr, &in, static_cast<long>(der.size())));
    // d2i moves in only past what it parsed, so bytes trailing the DER sequence are refused.
    if (!sig || in != der.data() + der.size()) return std::nullopt;
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    ECDSA_SIG_get0(sig.get(), &r, &s);

    const EcGroup group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    const BIGNUM* order = group ? EC_GROUP_get0_order(group.get()) : nullptr;
    Bignum half(order ? BN_dup(order) : nullptr);
    Bignum low(BN_new());
    // half = order >> 1, which is floor(n/2). An s above it is replaced by n - s: with a toy order
    // of 11, half is 5 and s = 8 becomes 3.
    if (!half || !low || BN_rshift1(half.get(), half.get()) != 1) return std::nullopt;
    if (BN_cmp(s, half.get()) > 0) {
        if (BN_sub(low.get(), order, s) != 1) return std::nullopt;
        s = low.get();
    }
    Signature out{};
    // BN_bn2binpad left-pads a shorter value with zeros and fails when a value needs more than
    // kHalf bytes.
    if (BN_bn2binpad(r, out.data(), kHalf) != kHalf || BN_bn2binpad(s, out.data() + kHalf, kHalf) != kHalf)
        return std::nullopt;
    return out;
}

std::optional<P256Point> PointOf(EVP_PKEY* key) {
    const int length = i2d_PUBKEY(key, nullptr);
    // A P-256 SubjectPublicKeyInfo has one fixed length, so any other size marks another kind of
    // key and is refused before the key is encoded.
    if (length != static_cast<int>(kP256SpkiBytes)) return std::nullopt;
    P256Spki der{};
    unsigned char* out = der.data();
    if (i2d_PUBKEY(key, &out) != length) return std::nullopt;
    return PointOfP256Spki(der);
}

}  // namespace torvik::openssl
