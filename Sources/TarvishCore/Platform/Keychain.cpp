#include "TarvishCore/Platform/Keychain.h"

#include <mutex>
#include <utility>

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

namespace {
thread_local std::stop_token scopeStop;
} // namespace

StopScope::StopScope(std::stop_token stop) : previous_(std::exchange(scopeStop, std::move(stop))) {}

StopScope::~StopScope() { scopeStop = std::move(previous_); }

std::stop_token StopScope::current() { return scopeStop; }

void setStoreForTesting(std::shared_ptr<KeychainStore> store) {
    auto& process = processStore();
    std::lock_guard lock(process.mutex);
    process.store = std::move(store);
}

} // namespace Keychain

} // namespace tarvish
