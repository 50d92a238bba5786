// The primitives against the published test vectors of their RFCs.
#include "TarvishCore/Pairing/LinkCrypto.h"

#include <gtest/gtest.h>

#include <string>

namespace tarvish {
namespace {

// Reads two digits at a time, so "e6db" gives the bytes 0xe6 and 0xdb. A last digit without a
// partner is dropped, and a pair that does not begin with a number makes std::stoi throw.
std::string fromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t index = 0; index + 1 < hex.size(); index += 2)
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(index, 2)), nullptr, 16));
    return bytes;
}

std::string toHex(std::string_view bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (char byte : bytes) {
        // The cast matters where char is signed: 0xe6 would otherwise be negative and index before
        // the table. As unsigned it gives 14 and 6, hence "e6".
        hex += digits[static_cast<std::uint8_t>(byte) >> 4];
        hex += digits[static_cast<std::uint8_t>(byte) & 15];
    }
    return hex;
}

// RFC 7748, section 5.2 (one scalar multiplication) and section 6.1 (both sides of an agreement).
TEST(X25519, MatchesTheRfc7748Vectors) {
    auto scalar = LinkCrypto::X25519PrivateKey::fromRaw(
        fromHex("a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4"));
    // Stops the test here if the raw key was refused, since the next line dereferences it.
    ASSERT_TRUE(scalar);
    EXPECT_EQ(toHex(scalar->agree(fromHex("e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c")).value()),
              "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552");

    auto alice = LinkCrypto::X25519PrivateKey::fromRaw(
        fromHex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a"));
    auto bob = LinkCrypto::X25519PrivateKey::fromRaw(
        fromHex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb"));
    ASSERT_TRUE(alice && bob);
    EXPECT_EQ(toHex(alice->publicKey()), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(toHex(bob->publicKey()), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    const std::string shared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
    // Each side combines its own private key with the other's public key, and both must reach the
    // same secret.
    EXPECT_EQ(toHex(alice->agree(bob->publicKey()).value()), shared);
    EXPECT_EQ(toHex(bob->agree(alice->publicKey()).value()), shared);
}

TEST(X25519, RefusesPeerKeysThatFixTheSecret) {
    LinkCrypto::X25519PrivateKey key;
    // Points of small order give the all-zero secret whatever our key is.
    EXPECT_FALSE(key.agree(std::string(32, '\0')));
    EXPECT_FALSE(key.agree(fromHex("0100000000000000000000000000000000000000000000000000000000000000")));
    EXPECT_FALSE(key.agree(fromHex("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800")));
    // One byte short and, below, one byte long: only keys of exactly 32 bytes are accepted.
    EXPECT_FALSE(key.agree(std::string(31, '\x09')));
    EXPECT_FALSE(LinkCrypto::isX25519PublicKey(std::string(33, '\x09')));
    EXPECT_TRUE(LinkCrypto::isX25519PublicKey(key.publicKey()));
    // A default-constructed key is freshly generated, so two of them must differ.
    EXPECT_NE(LinkCrypto::X25519PrivateKey().publicKey(), key.publicKey());
}

// RFC 5869, appendix A: test cases 1 (salt and info), 2 (long inputs) and 3 (no salt, no info).
TEST(HkdfSha256, MatchesTheRfc5869Vectors) {
    // 42 bytes are more than one SHA-256 output, so the expansion has to run a second round and
    // keep 10 of its 32 bytes.
    EXPECT_EQ(toHex(LinkCrypto::hkdfSha256(std::string(22, '\x0b'), fromHex("000102030405060708090a0b0c"),
                                           fromHex("f0f1f2f3f4f5f6f7f8f9"), 42)),
              "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");

    std::string input, salt, info;
    // Fills three 80-byte strings: 0x00 to 0x4f, 0x60 to 0xaf and 0xb0 to 0xff. The salt is longer
    // than the 64-byte block of SHA-256, so HMAC must hash it first, and 82 bytes of output take
    // three rounds (32 + 32 + 18).
    for (int value = 0; value < 80; ++value) {
        input += static_cast<char>(value);
        salt += static_cast<char>(0x60 + value);
        info += static_cast<char>(0xb0 + value);
    }
    EXPECT_EQ(toHex(LinkCrypto::hkdfSha256(input, salt, info, 82)),
              "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41c65e590e09da32"
              "75600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87");

    // Without a salt HKDF uses 32 zero bytes, which HMAC treats the same as an empty key.
    EXPECT_EQ(toHex(LinkCrypto::hkdfSha256(std::string(22, '\x0b'), {}, {}, 42)),
              "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
}

// RFC 8439, section 2.8.2: the AEAD example, and that any change to what the tag covers is refused.
TEST(ChaChaPoly, MatchesTheRfc8439VectorAndRefusesAnyChange) {
    std::string key;
    // The 32 key bytes run from 0x80 to 0x9f.
    for (int value = 0x80; value < 0xa0; ++value) key += static_cast<char>(value);
    const std::string nonce = fromHex("070000004041424344454647");
    const std::string associated = fromHex("50515253c0c1c2c3c4c5c6c7");
    const std::string plaintext = "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the "
                                  "future, sunscreen would be it.";
    const std::string expected =
        "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b1a71de0a9e06"
        "0b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc3ff4def08e4b7a9de576d265"
        "86cec64b6116"
        "1ae10b594f09e26a7e902ecbd0600691";

    auto sealed = LinkCrypto::seal(key, nonce, plaintext, associated);
    ASSERT_TRUE(sealed);
    // The sealed text is the ciphertext followed by the 16-byte tag, here the last 32 hex digits.
    // The nonce is not part of it, so whoever opens it must know the nonce already.
    EXPECT_EQ(toHex(*sealed), expected);
    EXPECT_EQ(LinkCrypto::open(key, nonce, *sealed, associated), plaintext);

    std::string flipped = *sealed;
    // Changes one bit of the ciphertext; below, one bit of the nonce's last byte. Either must make
    // the tag check fail.
    flipped[5] ^= 1;
    std::string otherNonce = nonce;
    otherNonce[11] ^= 1;
    EXPECT_FALSE(LinkCrypto::open(key, nonce, flipped, associated));
    EXPECT_FALSE(LinkCrypto::open(key, otherNonce, *sealed, associated));
    // Leaving out the associated data must fail too, because the tag covers it.
    EXPECT_FALSE(LinkCrypto::open(key, nonce, *sealed));
    // 15 bytes cannot even hold the tag. The two checks after this one pass a 31-byte key and an
    // 11-byte nonce, which must be refused and not padded.
    EXPECT_FALSE(LinkCrypto::open(key, nonce, sealed->substr(0, 15), associated));
    EXPECT_FALSE(LinkCrypto::open(key.substr(1), nonce, *sealed, associated));
    EXPECT_FALSE(LinkCrypto::seal(key, nonce.substr(1), plaintext));
}

TEST(ChaChaPoly, EmptyPlaintextIsJustTheTag) {
    const std::string key(32, '\x42');
    const std::string nonce(12, '\0');
    auto sealed = LinkCrypto::seal(key, nonce, "");
    ASSERT_TRUE(sealed);
    EXPECT_EQ(sealed->size(), 16u);
    // Success with nothing inside: the result holds an empty string, which is not the same as the
    // empty optional of a refusal.
    EXPECT_EQ(LinkCrypto::open(key, nonce, *sealed), "");
}

TEST(LinkCrypto, Sha256AndRandomBytes) {
    EXPECT_EQ(toHex(LinkCrypto::sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(LinkCrypto::randomBytes(32).size(), 32u);
    EXPECT_NE(LinkCrypto::randomBytes(32), LinkCrypto::randomBytes(32));
}

} // namespace
} // namespace tarvish
