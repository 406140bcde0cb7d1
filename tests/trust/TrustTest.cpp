// The keys a build trusts and the one form of a signature it takes.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/SignatureCheck.h"
#include "tests/support/OtherSignature.h"
#include "trust/FirmwareTrust.h"
#include "trust/SignatureForm.h"
#include "trust/SignedBy.h"

namespace torvik {
FirmwareTrust VendorKeyTrust();  // tests/keys/vendor-public.pem, as a build embeds it
}

namespace torvik::test {
namespace {

template <typename Array>
Array FromHex(std::string_view hex) {
    Array out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(2 * i, 2)), nullptr, 16));
    return out;
}

Signature WithS(std::string_view hex) {
    Signature signature{};
    signature.fill(0x5A);  // r: any value; the form is about s alone
    const auto s = FromHex<std::array<std::uint8_t, 32>>(hex);
    std::copy(s.begin(), s.end(), signature.begin() + 32);
    return signature;
}

// A message with a signature by `point` whose s is high; its low twin
// verifies alike.
struct SignedMessage {
    P256Point point;
    std::vector<std::uint8_t> bytes;
    Signature signature;
};

SignedMessage HighSignedMessage() {
    const std::string message = "Torvik firmware";
    return {FromHex<P256Point>(
                "0492a5cf9351f470d0e5e8b11a5e2fb729babc9367ee3d5c5b97598e0afbec81764add20bab5e85e6442d7c8d19696a27ec3f6"
                "b05baecd771f9cb436128d840c9a"),
            std::vector<std::uint8_t>(message.begin(), message.end()),
            FromHex<Signature>("88F25EF4A1E2171EE4E0FA757DE9C6B4BA49066A7827A0F10DB480E59919860F"
                               "FB8C34FC6B31E2263934AB028AE7A8A1C2A3A4BE4DE3E752741CD4BBCD6920EE")};
}

TEST(SignatureForm, LowSLiesFromOneToHalfTheOrder) {
    const struct {
        const char* name;
        std::string_view s;
        bool low;
    } cases[] = {
        {"zero", "0000000000000000000000000000000000000000000000000000000000000000", false},
        {"one", "0000000000000000000000000000000000000000000000000000000000000001", true},
        {"n/2", "7FFFFFFF800000007FFFFFFFFFFFFFFFDE737D56D38BCF4279DCE5617E3192A8", true},
        {"n/2 + 1", "7FFFFFFF800000007FFFFFFFFFFFFFFFDE737D56D38BCF4279DCE5617E3192A9", false},
        {"n/2 raised in the middle", "7FFFFFFF800000007FFFFFFFFFFFFFFFDE737D57D38BCF4279DCE5617E3192A8", false},
        {"n - 1", "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632550", false},
        {"all ones", "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", false},
        {"high first byte, low rest", "8000000000000000000000000000000000000000000000000000000000000000", false},
        {"low first byte, high rest", "7FFFFFFF7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", true},
    };
    for (const auto& c : cases) EXPECT_EQ(HasLowS(WithS(c.s)), c.low) << c.name;
}

// Both twins verify in the platform's library (OpenSSL, or CNG under Wine):
// the form check is what leaves a manifest one signature.
TEST(SignatureForm, OfTwoSignaturesThatVerifyAlikeOnlyTheLowOneHasTheForm) {
    const auto [point, bytes, high] = HighSignedMessage();
    const Signature low = OtherSignature(high);
    EXPECT_TRUE(VerifyP256Signature(point, bytes, high));
    EXPECT_TRUE(VerifyP256Signature(point, bytes, low));
    EXPECT_FALSE(HasLowS(high));
    EXPECT_TRUE(HasLowS(low));
}

// Every signed file (manifest, snapshot, key list) is refused for the same
// reasons in the same order; only an unknown root is named apart.
TEST(SignedBy, RefusesTheKeyThenTheFormThenTheSignature) {
    const auto [point, bytes, high] = HighSignedMessage();
    const Signature low = OtherSignature(high);
    const std::vector<std::uint8_t> otherBytes(bytes.begin(), bytes.end() - 1);
    const auto trusted = FirmwareTrust::FromPoints(std::span(&point, 1));
    ASSERT_TRUE(trusted);
    const KeyId id = trusted->keys[0].id;
    const KeyId revoked{1, 2, 3, 4, 5, 6, 7, 8};
    FirmwareTrust trust = *trusted;
    trust.withheld.push_back({revoked, "revoked"});

    const struct {
        const char* name;
        SignerRole role;
        KeyId keyId;
        const std::vector<std::uint8_t>& signedBytes;
        Signature signature;
        const char* mismatch;  // nullptr: accepted
    } cases[] = {
        {"release key", SignerRole::Release, id, bytes, low, nullptr},
        {"root key", SignerRole::Root, id, bytes, low, nullptr},
        {"unknown release key", SignerRole::Release, KeyId{}, bytes, low, "key id 0000000000000000"},
        {"withheld release key", SignerRole::Release, revoked, bytes, low, "key id 0102030405060708 revoked"},
        {"unknown root", SignerRole::Root, revoked, bytes, low, "root key id 0102030405060708"},
        {"unknown key, high s", SignerRole::Release, KeyId{}, bytes, high, "key id 0000000000000000"},
        {"high twin", SignerRole::Release, id, bytes, high, "signature with a high s"},
        {"high twin over other bytes", SignerRole::Root, id, otherBytes, high, "signature with a high s"},
        {"other bytes", SignerRole::Release, id, otherBytes, low, "signature"},
        {"other bytes, root", SignerRole::Root, id, otherBytes, low, "signature"},
    };
    for (const auto& c : cases) {
        std::string mismatch = "untouched";
        const bool accepted = CheckSignature(trust, c.role, c.keyId, c.signedBytes, c.signature, mismatch);
        EXPECT_EQ(accepted, c.mismatch == nullptr) << c.name;
        EXPECT_EQ(mismatch, c.mismatch ? c.mismatch : "untouched") << c.name;
    }
}

// The ids a build embeds were computed when it was configured; they are the
// ids the platform computes, and --version names them.
TEST(FirmwareTrust, BuiltInKeysCarryTheirIds) {
    const FirmwareTrust trust = VendorKeyTrust();
    ASSERT_EQ(trust.keys.size(), 1u);
    EXPECT_TRUE(trust.Signed());
    EXPECT_EQ(KeyIdOf(trust.keys[0].point), trust.keys[0].id);
    EXPECT_EQ(KeyIdsText(trust), "616C547739D8335A");
    EXPECT_NE(trust.Find(trust.keys[0].id), nullptr);

    EXPECT_EQ(KeyIdsText(FirmwareTrust{}), "none");
    const auto stranger = FromHex<P256Point>(
        "04454a51dc7df8ed1f7f633139dfefa5f6a914760957d433443bcbc472f3bda691d7e6a144483750b1f8514a77fa90d8dcca8ed771258a"
        "d20fbb25b9da0884c096");
    const P256Point points[] = {stranger, trust.keys[0].point};
    const auto both = FirmwareTrust::FromPoints(points);
    ASSERT_TRUE(both);
    EXPECT_EQ(KeyIdsText(*both), "5DBADEC04050295A, 616C547739D8335A");
}

}  // namespace
}  // namespace torvik::test
