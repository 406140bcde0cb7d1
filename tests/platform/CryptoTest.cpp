// SHA-256 and the ECDSA P-256 check through the platform's library (OpenSSL
// on Linux, CNG on Windows, under Wine in the test run).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/Sha256.h"
#include "platform/SignatureCheck.h"

namespace torvik::test {
namespace {

std::vector<std::uint8_t> FromHex(std::string_view hex) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

template <typename Array>
Array ArrayFromHex(std::string_view hex) {
    const auto bytes = FromHex(hex);
    Array out{};
    std::copy_n(bytes.begin(), out.size(), out.begin());
    return out;
}

std::vector<std::uint8_t> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Sha256, KnownDigestsInOneCallAndInPieces) {
    EXPECT_EQ(CSha256::Of(Bytes("abc")),
              (ArrayFromHex<Sha256Digest>("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")));
    EXPECT_EQ(CSha256::Of({}),
              (ArrayFromHex<Sha256Digest>("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855")));

    // Two blocks' worth, fed unevenly: the same digest as in one call.
    const auto text = Bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq");
    CSha256 pieces;
    pieces.Update(std::span(text).first(5));
    pieces.Update(std::span(text).subspan(5, 0));
    pieces.Update(std::span(text).subspan(5));
    EXPECT_EQ(pieces.Finish(),
              (ArrayFromHex<Sha256Digest>("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1")));
    // A finished hash gives nothing more.
    EXPECT_EQ(pieces.Finish(), std::nullopt);
}

// "Torvik firmware" signed by the test vendor key (tests/keys) with openssl dgst.
constexpr std::string_view kVendorPoint =
    "0492a5cf9351f470d0e5e8b11a5e2fb729babc9367ee3d5c5b97598e0afbec81764add20bab5e85e6442d7c8d19696a27ec3f6b05baecd"
    "771f9cb436128d840c9a";
constexpr std::string_view kSignature =
    "88F25EF4A1E2171EE4E0FA757DE9C6B4BA49066A7827A0F10DB480E59919860F"
    "FB8C34FC6B31E2263934AB028AE7A8A1C2A3A4BE4DE3E752741CD4BBCD6920EE";
// The group order n: r or s of this value or more is no signature.
constexpr std::string_view kOrder = "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551";

TEST(SignatureCheck, AcceptsOnlyTheSignatureOfThatMessageByThatKey) {
    const auto point = ArrayFromHex<P256Point>(kVendorPoint);
    const auto signature = ArrayFromHex<Signature>(kSignature);
    const auto message = Bytes("Torvik firmware");
    EXPECT_TRUE(VerifyP256Signature(point, message, signature));

    struct Case {
        const char* name;
        P256Point point;
        std::vector<std::uint8_t> message;
        Signature signature;
    };
    auto flipped = [](auto bytes, std::size_t at) {
        bytes[at] ^= 0x01;
        return bytes;
    };
    Signature zeroS = signature;
    std::fill(zeroS.begin() + 32, zeroS.end(), 0);
    Signature rIsOrder = signature;
    const auto order = FromHex(kOrder);
    std::copy(order.begin(), order.end(), rIsOrder.begin());
    P256Point compressedTag = point;
    compressedTag[0] = 0x02;
    const Case cases[] = {
        {"another message", point, Bytes("Torvik firmwarf"), signature},
        {"r changed", point, message, flipped(signature, 5)},
        {"s changed", point, message, flipped(signature, 40)},
        {"s zero", point, message, zeroS},
        {"r the group order", point, message, rIsOrder},
        {"another key (point off the curve)", flipped(point, 64), message, signature},
        {"not an uncompressed point", compressedTag, message, signature},
        {"r and s swapped", point, message,
         ArrayFromHex<Signature>(std::string(kSignature.substr(64)) + std::string(kSignature.substr(0, 64)))},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(VerifyP256Signature(c.point, c.message, c.signature)) << c.name;
    }
    // A refusal leaves nothing behind that spoils the next check.
    EXPECT_TRUE(VerifyP256Signature(point, message, signature));
}

}  // namespace
}  // namespace torvik::test
