/*
 * Tests a signature's s half against zero and the P-256 half order.
 */
#include "trust/SignatureForm.h"

#include <algorithm>

namespace torvik {

bool HasLowS(const Signature& signature) {
    const auto s = signature.begin() + kSignatureBytes / 2;
    const bool zero = std::all_of(s, signature.end(), [](std::uint8_t b) { return b == 0; });
    // An s equal to the half order still passes.
    return !zero && !std::lexicographical_compare(kP256HalfOrder.begin(), kP256HalfOrder.end(), s, signature.end());
}

}  // namespace torvik
