/*
 * Computes a SHA-256 digest through OpenSSL's EVP interface: the constructor starts it, update
 * feeds it, and hexDigest finishes it and writes the bytes as text.
 */
#include "TarvishCore/Support/SHA256.h"

#include <openssl/evp.h>

#include <fmt/format.h>

#include <new>

namespace tarvish {

struct SHA256Hasher::Context {
    EVP_MD_CTX* handle = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(handle); }
};

SHA256Hasher::SHA256Hasher() : context_(std::make_unique<Context>()) {
    // When this throws, the already built context_ still frees the handle.
    if (!context_->handle || EVP_DigestInit_ex(context_->handle, EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

// Defined here because unique_ptr needs the complete Context to delete it.
SHA256Hasher::~SHA256Hasher() = default;
SHA256Hasher::SHA256Hasher(SHA256Hasher&&) noexcept = default;
SHA256Hasher& SHA256Hasher::operator=(SHA256Hasher&&) noexcept = default;

void SHA256Hasher::update(std::string_view bytes) {
    if (!bytes.empty()) EVP_DigestUpdate(context_->handle, bytes.data(), bytes.size());
}

std::string SHA256Hasher::hexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->handle, digest, &length);
    std::string text;
    text.reserve(length * 2);
    // The width of two keeps a leading zero: byte 10 becomes "0a".
    for (unsigned int index = 0; index < length; ++index) text += fmt::format("{:02x}", digest[index]);
    return text;
}

} // namespace tarvish
