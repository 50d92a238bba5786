#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

struct evp_pkey_st; // OpenSSL's EVP_PKEY

// The cryptographic primitives of the phone link, over OpenSSL. Byte strings are std::string.
namespace tarvish::LinkCrypto {

inline constexpr std::size_t keyLength = 32;
inline constexpr std::size_t nonceLength = 12;
inline constexpr std::size_t tagLength = 16;

// Bytes from the operating system's cryptographic generator. Throws std::runtime_error when it fails.
std::string randomBytes(std::size_t count);

// The 32-byte SHA-256 digest.
std::string sha256(std::string_view bytes);

// HKDF with SHA-256 (RFC 5869), extract then expand; an empty salt is the all-zero salt of the RFC.
// Throws std::runtime_error when OpenSSL refuses (an output longer than 8,160 bytes).
std::string hkdfSha256(std::string_view inputKey, std::string_view salt, std::string_view info, std::size_t length);

// ChaCha20-Poly1305 (RFC 8439). `seal` gives the ciphertext followed by the 16-byte tag; `open` takes
// that and gives the plaintext, or nothing when the tag does not authenticate. Both give nothing for a
// key that is not 32 bytes or a nonce that is not 12.
std::optional<std::string> seal(std::string_view key, std::string_view nonce, std::string_view plaintext,
                                std::string_view associatedData = {});
std::optional<std::string> open(std::string_view key, std::string_view nonce, std::string_view sealed,
                                std::string_view associatedData = {});

// An X25519 private key (RFC 7748) for one key agreement.
class X25519PrivateKey {
public:
    // A fresh key from the cryptographic generator. Throws std::runtime_error when none can be made.
    X25519PrivateKey();
    // The key with these 32 raw bytes, or nothing when OpenSSL does not take them.
    static std::optional<X25519PrivateKey> fromRaw(std::string_view raw);

    // The 32 raw bytes of the public key.
    std::string publicKey() const;
    // The 32-byte shared secret, or nothing when the peer key is not a usable public key or the
    // result is all zero (a low-order peer key that would fix the secret whatever our key is).
    std::optional<std::string> agree(std::string_view peerPublicKey) const;

private:
    struct Free {
        void operator()(evp_pkey_st* key) const;
    };
    explicit X25519PrivateKey(evp_pkey_st* key) : key_(key) {}
    std::unique_ptr<evp_pkey_st, Free> key_;
};

// Whether `raw` is the 32-byte raw form of an X25519 public key.
bool isX25519PublicKey(std::string_view raw);

} // namespace tarvish::LinkCrypto
