/*
 * Checks a P-256 ECDSA signature over a message with SHA-256. It rebuilds an OpenSSL key from the
 * point by way of its SubjectPublicKeyInfo and converts the raw signature to DER first.
 */
#include <openssl/err.h>
#include <openssl/x509.h>

#include "platform/SignatureCheck.h"
#include "platform/posix/OpenSslP256.h"

namespace torvik {

bool VerifyP256Signature(const P256Point& point, std::span<const std::uint8_t> message, const Signature& signature) {
    const P256Spki spki = P256SubjectPublicKeyInfo(point);
    const unsigned char* in = spki.data();
    openssl::Pkey key(d2i_PUBKEY(nullptr, &in, static_cast<long>(spki.size())));
    const auto der = openssl::DerSignature(signature);
    openssl::MdContext context(EVP_MD_CTX_new());
    // Any failed step, including a signature whose halves do not convert, gives false rather than
    // an error; EVP_DigestVerify returns 1 only for a valid signature.
    const bool ok = key && der && context &&
                    EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
                    EVP_DigestVerify(context.get(), der->data(), der->size(), message.data(), message.size()) == 1;
    // A refused signature leaves its reason queued; the next caller must not see it.
    ERR_clear_error();
    return ok;
}

}  // namespace torvik
