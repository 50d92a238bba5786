#include "TarvishCore/Platform/Keychain.h"

#include <mutex>

namespace tarvish {

namespace {

std::string describe(std::int32_t status, const std::string& serviceMessage) {
    return serviceMessage.empty() ? "Keychain error " + std::to_string(status) : serviceMessage;
}

// The store is swapped under the lock but used outside it: a slow keychain call never blocks another.
struct ProcessStore {
    std::mutex mutex;
    std::shared_ptr<KeychainStore> store;
};

ProcessStore& processStore() {
    static ProcessStore instance;
    return instance;
}

std::shared_ptr<KeychainStore> currentStore() {
    auto& process = processStore();
    std::lock_guard lock(process.mutex);
    if (!process.store) process.store = Keychain::systemStore();
    return process.store;
}

} // namespace

KeychainError::KeychainError(std::int32_t status, const std::string& serviceMessage)
    : UserFacingError(describe(status, serviceMessage)), status(status) {}

namespace Keychain {

std::optional<std::string> read(const std::string& service, const std::string& account) {
    return currentStore()->read(service, account);
}

void write(const std::string& text, const std::string& service, const std::string& account) {
    currentStore()->write(text, service, account);
}

void remove(const std::string& service, const std::string& account) noexcept {
    currentStore()->remove(service, account);
}

std::optional<std::vector<std::string>> accounts(const std::string& service) {
    return currentStore()->accounts(service);
}

Silent readSilently(const std::string& service, const std::string& account) {
    return currentStore()->readSilently(service, account);
}

void setStoreForTesting(std::shared_ptr<KeychainStore> store) {
    auto& process = processStore();
    std::lock_guard lock(process.mutex);
    process.store = std::move(store);
}

} // namespace Keychain

} // namespace tarvish
