/*
 * Checks one signature against a key of trust, stopping at the first failed step and naming it in
 * mismatch.
 */
#include "trust/SignedBy.h"

#include "platform/SignatureCheck.h"
#include "trust/SignatureForm.h"

namespace torvik {

bool CheckSignature(const FirmwareTrust& trust, SignerRole role, const KeyId& keyId,
                    std::span<const std::uint8_t> signedBytes, const Signature& signature, std::string& mismatch) {
    const TrustedKey* key = trust.Find(keyId);
    if (key == nullptr) {
        // A root gets only its id; a release key also gets any withheld reason.
        mismatch = role == SignerRole::Root ? "root key id " + KeyIdText(keyId) : trust.Refusal(keyId);
        return false;
    }
    if (!HasLowS(signature)) {
        mismatch = "signature with a high s";
        return false;
    }
    if (!VerifyP256Signature(key->point, signedBytes, signature)) {
        mismatch = "signature";
        return false;
    }
    return true;
}

}  // namespace torvik
