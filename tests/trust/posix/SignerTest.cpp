// The vendor's signer (OpenSSL) gives only the low-s form, and the manifest
// check takes only that form, though the library verifies either.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/FirmwareSigning.h"
#include "platform/SignatureCheck.h"
#include "tests/support/OtherSignature.h"
#include "trust/ManifestCheck.h"
#include "trust/SignatureForm.h"
#include "wire/update/PartOneChunks.h"

namespace torvik::test {
namespace {

CFirmwareSigningKey VendorKey() {
    std::string error;
    auto key = CFirmwareSigningKey::Load(std::filesystem::path(TORVIK_TEST_KEYS) / "vendor-private.pem", &error);
    if (!key) ADD_FAILURE() << error;
    return std::move(*key);
}

// Half of all raw ECDSA signatures have a high s: 64 low ones in a row come
// from the signer's own choice, not from chance (1 in 2^64).
TEST(Signer, SignsInTheLowSFormOnly) {
    const CFirmwareSigningKey key = VendorKey();
    for (std::uint8_t i = 0; i < 64; ++i) {
        const std::vector<std::uint8_t> message{'T', 'o', 'r', 'v', 'i', 'k', i};
        const auto signature = key.Sign(message);
        ASSERT_TRUE(signature);
        EXPECT_TRUE(HasLowS(*signature)) << int{i};
        EXPECT_TRUE(VerifyP256Signature(key.PublicPoint(), message, *signature)) << int{i};
    }
}

TEST(Signer, TheManifestCheckRefusesTheHighTwinOfAGoodSignature) {
    const CFirmwareSigningKey key = VendorKey();
    const auto trust = FirmwareTrust::FromPoints(std::span(&key.PublicPoint(), 1));
    ASSERT_TRUE(trust);
    FirmwareManifest manifest;
    manifest.keyId = trust->keys[0].id;
    manifest.version = {'V', '2', '.', '1', '0'};
    manifest.partOneSize = 4096;
    manifest.partOneChunks.resize(PartOneChunkCount(manifest.partOneSize));
    const auto bytes = EncodeManifest(manifest);
    const auto low = key.Sign(bytes);
    ASSERT_TRUE(low);
    const Signature high = OtherSignature(*low);
    ASSERT_TRUE(VerifyP256Signature(key.PublicPoint(), bytes, high));

    std::string mismatch;
    EXPECT_TRUE(CheckSignedManifest(*trust, EncodeSignedManifest(bytes, *low), manifest.version, mismatch)) << mismatch;
    EXPECT_FALSE(CheckSignedManifest(*trust, EncodeSignedManifest(bytes, high), manifest.version, mismatch));
    EXPECT_EQ(mismatch, "signature with a high s");
}

}  // namespace
}  // namespace torvik::test
