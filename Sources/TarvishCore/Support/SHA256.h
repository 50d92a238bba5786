#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tarvish {

// A SHA-256 digest fed piece by piece (OpenSSL).
class SHA256Hasher {
public:
    SHA256Hasher();
    ~SHA256Hasher();
    SHA256Hasher(SHA256Hasher&&) noexcept;
    SHA256Hasher& operator=(SHA256Hasher&&) noexcept;

    void update(std::string_view bytes);
    // Two lower-case hexadecimal digits per byte, in byte order: 64 characters. Ends the hasher.
    std::string hexDigest();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

} // namespace tarvish
