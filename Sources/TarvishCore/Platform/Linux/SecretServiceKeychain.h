#pragma once

#include "TarvishCore/Platform/Keychain.h"

namespace tarvish {

// Generic passwords as items of the Secret Service's default collection (the login keyring), under a
// schema of our own with the attributes "service" and "account". A failure of the service or of the
// session bus is a KeychainError carrying the service's error code and message. The silent calls search
// without unlocking anything: an item of a locked collection is listed but not read, and no unlock
// prompt can appear. Every call runs on the keychain's one thread (KeychainThread).
class SecretServiceKeychain final : public KeychainStore {
public:
    std::optional<std::string> read(const std::string& service, const std::string& account) override;
    void write(const std::string& text, const std::string& service, const std::string& account) override;
    void remove(const std::string& service, const std::string& account) noexcept override;
    std::optional<std::vector<std::string>> accounts(const std::string& service) override;
    Keychain::Silent readSilently(const std::string& service, const std::string& account) override;

private:
    // The calls themselves, on the keychain's thread.
    static std::optional<std::string> readHere(const std::string& service, const std::string& account);
    static void writeHere(const std::string& text, const std::string& service, const std::string& account);
    static void removeHere(const std::string& service, const std::string& account);
    static std::optional<std::vector<std::string>> accountsHere(const std::string& service);
    static Keychain::Silent readSilentlyHere(const std::string& service, const std::string& account);
};

} // namespace tarvish
