#pragma once

#include "TarvishCore/Platform/Keychain.h"

namespace tarvish {

// Generic passwords as items of the Secret Service's default collection (the login keyring), under a
// schema of our own with the attributes "service" and "account". A failure of the service or of the
// session bus is a KeychainError carrying the service's error code and message.
class SecretServiceKeychain final : public KeychainStore {
public:
    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    void write(const std::string& text, const std::string& service, const std::string& account) override;
    void remove(const std::string& service, const std::string& account) noexcept override;
};

} // namespace tarvish
