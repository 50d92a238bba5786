/*
 * Wraps OpenSSL's random generator, SHA-256, HKDF, ChaCha20-Poly1305 and X25519 behind functions
 * that take and return byte strings. For a link, two X25519 keys agree on a secret, hkdfSha256
 * turns it into message keys, and seal and open use those with a nonce that the caller must not
 * repeat under one key. Bad keys, nonces or messages from outside give an empty optional, while a
 * failure of the library itself in hashing out keys or random bytes throws. OpenSSL objects sit in
 * smart pointers or are freed by hand, so early returns do not leak them.
 */
#include "TarvishCore/Pairing/LinkCrypto.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>
#include <vector>

namespace tarvish::LinkCrypto {

namespace {

// OpenSSL works on unsigned char pointers. The writable form below fills a string in place, so the
// string must already have its full size.
const unsigned char* bytes(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }
unsigned char* bytes(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// A ChaCha20-Poly1305 context keyed for one message, with the associated data already taken in; a
// null context when the key or nonce has the wrong size or OpenSSL refuses.
CipherContext startChaChaPoly(bool sealing, std::string_view key, std::string_view nonce,
                              std::string_view associatedData) {
    CipherContext context(nullptr, EVP_CIPHER_CTX_free);
    // The lengths are checked first because the init call takes bare pointers and reads 32 key
    // bytes and 12 nonce bytes from them.
    if (key.size() != keyLength || nonce.size() != nonceLength) return context;
    context.reset(EVP_CIPHER_CTX_new());
    if (!context) return context;
    int length = 0;
    // Associated data must go in before the message itself. The null output tells OpenSSL to
    // authenticate these bytes without encrypting them.
    if (EVP_CipherInit_ex(context.get(), EVP_chacha20_poly1305(), nullptr, bytes(key), bytes(nonce), sealing) != 1 ||
        (!associatedData.empty() && EVP_CipherUpdate(context.get(), nullptr, &length, bytes(associatedData),
                                                     static_cast<int>(associatedData.size())) != 1))
        context.reset();
    return context;
}

// Runs `input` through the started cipher into the first input.size() bytes of `output`.
bool update(EVP_CIPHER_CTX* context, std::string_view input, std::string& output) {
    int length = 0;
    // An empty message has nothing to run and counts as success; its tag is still made or checked
    // by the final call.
    return input.empty() ||
           EVP_CipherUpdate(context, bytes(output), &length, bytes(input), static_cast<int>(input.size())) == 1;
}

} // namespace

std::string randomBytes(std::size_t count) {
    std::string random(count, '\0');
    // OpenSSL reports success as 1, so any other result throws and the zero-filled string is never
    // handed out as random.
    if (count > 0 && RAND_bytes(bytes(random), static_cast<int>(count)) != 1)
        throw std::runtime_error("no cryptographic random bytes");
    return random;
}

std::string sha256(std::string_view input) {
    std::string digest(SHA256_DIGEST_LENGTH, '\0');
    SHA256(bytes(input), input.size(), bytes(digest));
    return digest;
}

std::string hkdfSha256(std::string_view inputKey, std::string_view salt, std::string_view info, std::size_t length) {
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr);
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> context(kdf ? EVP_KDF_CTX_new(kdf) : nullptr,
                                                                       EVP_KDF_CTX_free);
    // The context holds its own reference to the algorithm, so this one can go at once; freeing
    // null does nothing.
    EVP_KDF_free(kdf);
    if (!context) throw std::runtime_error("HKDF unavailable");

    // A writable array because the parameter type takes a non-const pointer. The parameters store
    // addresses and not copies, so it and the input views must live until the derive call.
    char digestName[] = "SHA256";
    std::vector<OSSL_PARAM> parameters{
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digestName, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(inputKey.data()), inputKey.size()),
    };
    // Left out, the salt is the RFC's default of zeros; the info is then empty.
    if (!salt.empty())
        parameters.push_back(
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size()));
    if (!info.empty())
        parameters.push_back(
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size()));
    // OpenSSL reads the list up to this end marker, so it must be pushed last.
    parameters.push_back(OSSL_PARAM_construct_end());

    std::string output(length, '\0');
    if (EVP_KDF_derive(context.get(), bytes(output), length, parameters.data()) != 1)
        throw std::runtime_error("HKDF failed");
    return output;
}

// The result is the ciphertext followed by the tag: 5 bytes of plaintext give 21 bytes, with the
// ciphertext at 0 to 4 and the tag at 5 to 20.
std::optional<std::string> seal(std::string_view key, std::string_view nonce, std::string_view plaintext,
                                std::string_view associatedData) {
    CipherContext context = startChaChaPoly(true, key, nonce, associatedData);
    if (!context) return std::nullopt;
    std::string sealed(plaintext.size() + tagLength, '\0');
    int length = 0;
    // The order matters: the tag can be fetched only after the final call has completed it.
    if (!update(context.get(), plaintext, sealed) ||
        EVP_CipherFinal_ex(context.get(), bytes(sealed) + plaintext.size(), &length) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, tagLength, bytes(sealed) + plaintext.size()) != 1)
        return std::nullopt;
    return sealed;
}

std::optional<std::string> open(std::string_view key, std::string_view nonce, std::string_view sealed,
                                std::string_view associatedData) {
    // Without this check the subtraction below would wrap for input shorter than a tag. Exactly 16
    // bytes is a sealed empty message.
    if (sealed.size() < tagLength) return std::nullopt;
    CipherContext context = startChaChaPoly(false, key, nonce, associatedData);
    if (!context) return std::nullopt;
    const std::string_view ciphertext = sealed.substr(0, sealed.size() - tagLength);
    std::string tag(sealed.substr(ciphertext.size()));
    std::string plaintext(ciphertext.size(), '\0');
    int length = 0;
    // The expected tag is set first and compared in the final call. Until that succeeds the
    // decrypted bytes are unauthenticated, so on failure they are wiped and not returned.
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, tagLength, tag.data()) != 1 ||
        !update(context.get(), ciphertext, plaintext) ||
        EVP_CipherFinal_ex(context.get(), bytes(plaintext) + plaintext.size(), &length) != 1) {
        OPENSSL_cleanse(plaintext.data(), plaintext.size());
        return std::nullopt;
    }
    return plaintext;
}

// Defined here because the header only forward-declares the OpenSSL type and does not include its
// headers.
void X25519PrivateKey::Free::operator()(evp_pkey_st* key) const { EVP_PKEY_free(key); }

X25519PrivateKey::X25519PrivateKey() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "X25519");
    if (!key) throw std::runtime_error("cannot make an X25519 key");
    key_.reset(key);
}

std::optional<X25519PrivateKey> X25519PrivateKey::fromRaw(std::string_view raw) {
    if (raw.size() != keyLength) return std::nullopt;
    EVP_PKEY* key = EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytes(raw), raw.size());
    if (!key) return std::nullopt;
    // The private constructor takes ownership of the key.
    return X25519PrivateKey(key);
}

std::string X25519PrivateKey::publicKey() const {
    std::string raw(keyLength, '\0');
    // Goes in as the buffer's capacity and comes back as the number of bytes written, hence the
    // second check below.
    size_t length = raw.size();
    if (EVP_PKEY_get_raw_public_key(key_.get(), bytes(raw), &length) != 1 || length != keyLength)
        throw std::runtime_error("cannot read an X25519 public key");
    return raw;
}

// Both sides reach the same secret, each from its own private key and the other's public key. The
// result is raw agreement output; MicChannel passes it through hkdfSha256 before using it as a
// key.
std::optional<std::string> X25519PrivateKey::agree(std::string_view peerPublicKey) const {
    if (peerPublicKey.size() != keyLength) return std::nullopt;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> peer(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytes(peerPublicKey), peerPublicKey.size()),
        EVP_PKEY_free);
    if (!peer) return std::nullopt;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr), EVP_PKEY_CTX_free);
    std::string secret(keyLength, '\0');
    size_t length = secret.size();
    // OpenSSL refuses an all-zero result, which is what a low-order peer key produces.
    if (!context || EVP_PKEY_derive_init(context.get()) != 1 || EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(context.get(), bytes(secret), &length) != 1 || length != keyLength)
        return std::nullopt;
    return secret;
}

// Tells whether OpenSSL accepts the bytes as a key, not whether an agreement will succeed: a
// low-order key can pass here and is refused later by agree.
bool isX25519PublicKey(std::string_view raw) {
    if (raw.size() != keyLength) return false;
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytes(raw), raw.size());
    EVP_PKEY_free(key);
    return key != nullptr;
}

} // namespace tarvish::LinkCrypto
