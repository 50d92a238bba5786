/*
 * Serves secrets from a map in memory and keeps the keychain in step with it. load fills the map
 * from the keychain; after that the getters and backend read only the map. Each change goes into
 * the map first and then to the keychain, either at once through store or through
 * storeInBackground. One mutex guards the map, and an account without a secret has no entry.
 */
#include "TarvishCore/Storage/Secrets.h"

#include "TarvishCore/Storage/TarvishSettings.h"
#include "TarvishCore/Support/AppName.h"
#include "TarvishCore/Support/Log.h"

#include <map>
#include <mutex>

namespace tarvish {

namespace {

constexpr const char* anthropicAccountName = "anthropic-api-key";
constexpr const char* proxyAccountName = "proxy-token";

struct Cache {
    std::mutex lock;
    std::map<std::string, std::string> secrets;
};

// Built on first use, which C++ makes thread-safe, so it is ready even for callers that run during
// static initialization.
Cache& cache() {
    static Cache shared;
    return shared;
}

} // namespace

const std::vector<std::string>& Secrets::accounts() {
    // Built once: the two fixed accounts, then one for each vendor. load reads exactly this list,
    // so an account outside it is not found again after a restart.
    static const std::vector<std::string> all = [] {
        std::vector<std::string> names{anthropicAccountName, proxyAccountName};
        for (LLMVendor vendor : allLLMVendors()) names.push_back(keychainAccount(vendor));
        return names;
    }();
    return all;
}

std::string Secrets::service() { return AppName::bundleID; }

void Secrets::load() {
    std::map<std::string, std::string> loaded;
    for (const auto& account : accounts()) {
        try {
            auto secret = Keychain::read(service(), account);
            if (secret && !secret->empty()) loaded.emplace(account, std::move(*secret));
        } catch (const KeychainError& error) {
            // One unreadable account does not stop the others. It is missing from the new map,
            // though, which replaces the old one whole, so a value cached before is gone as well.
            Log::info("secrets: cannot read " + account + ": " + error.errorDescription());
        }
    }
    std::lock_guard guard(cache().lock);
    cache().secrets = std::move(loaded);
}

std::optional<std::string> Secrets::cached(const std::string& account) {
    std::lock_guard guard(cache().lock);
    auto found = cache().secrets.find(account);
    if (found == cache().secrets.end()) return std::nullopt;
    // Returned as a copy, so the caller can use it after the lock is released and the entry has
    // changed.
    return found->second;
}

std::optional<KeychainError> Secrets::store(const std::string& account, const std::optional<std::string>& value) {
    // Comes first, so the new value is in use at once and stays so for this run even when the
    // keychain refuses it; the returned error then means it was not persisted.
    remember(account, value);
    try {
        persist(account, value);
        return std::nullopt;
    } catch (const KeychainError& error) {
        return error;
    }
}

void Secrets::remember(const std::string& account, const std::optional<std::string>& value) {
    std::lock_guard guard(cache().lock);
    // Empty and absent both mean removal, as in persist and load, so cached never returns an empty
    // secret.
    if (!value || value->empty())
        cache().secrets.erase(account);
    else
        cache().secrets[account] = *value;
}

// The keychain is slow and may prompt; it is never called under the cache's lock.
void Secrets::persist(const std::string& account, const std::optional<std::string>& value) {
    // An error from the removal reaches the caller without a log line; only a failed write is
    // logged here.
    if (!value || value->empty()) return Keychain::remove(service(), account);
    try {
        Keychain::write(*value, service(), account);
    } catch (const KeychainError& error) {
        Log::info("secrets: cannot store " + account + ": " + error.errorDescription());
        throw;
    }
}

std::string Secrets::anthropicAccount() { return anthropicAccountName; }
std::string Secrets::proxyAccount() { return proxyAccountName; }
std::string Secrets::llmAccount(LLMVendor vendor) { return keychainAccount(vendor); }

void Secrets::storeInBackground(const std::string& account, const std::optional<std::string>& value,
                                MainThreadExecutor& main, Keychain::Changed done, std::chrono::milliseconds limit) {
    // Done on the calling thread before the keychain work is handed over, so a getter called right
    // afterwards already sees the new value. The lambda below holds its own copies of both
    // arguments.
    remember(account, value);
    Keychain::changeInBackground([account, value] { persist(account, value); }, main, std::move(done), limit);
}

std::optional<std::string> Secrets::anthropicKey() { return cached(anthropicAccountName); }
std::optional<std::string> Secrets::proxyToken() { return cached(proxyAccountName); }
std::optional<std::string> Secrets::llmKey(LLMVendor vendor) { return cached(keychainAccount(vendor)); }

std::optional<KeychainError> Secrets::setAnthropicKey(const std::optional<std::string>& key) {
    return store(anthropicAccountName, key);
}
std::optional<KeychainError> Secrets::setProxyToken(const std::optional<std::string>& token) {
    return store(proxyAccountName, token);
}
std::optional<KeychainError> Secrets::setLLMKey(LLMVendor vendor, const std::optional<std::string>& key) {
    return store(keychainAccount(vendor), key);
}

// Gives a backend only when everything the chosen provider needs is present, and nothing
// otherwise. It reads secrets from the cache, so before load has run or a secret has been set, no
// provider yields one.
std::optional<RewriteBackend> Secrets::backend(const TarvishSettings& settings) {
    switch (settings.provider) {
    case ProviderKind::anthropicKey:
        if (auto key = anthropicKey()) return AnthropicBackend{*key};
        return std::nullopt;
    case ProviderKind::proxy: {
        auto url = URL::parse(settings.proxyURL);
        if (!url || url->scheme() != "https") return std::nullopt;
        if (auto token = proxyToken()) return ProxyBackend{*url, *token};
        return std::nullopt;
    }
    case ProviderKind::openAICompatible: {
        auto key = llmKey(settings.llmVendor);
        if (!key) return std::nullopt;
        // The vendor, address and model may still not make up a usable service, in which case the
        // result is nothing despite the key.
        if (auto service = OpenAICompatible::make(settings.llmVendor, settings.effectiveLLMBaseURL(), *key,
                                                  settings.effectiveLLMModel()))
            return *service;
        return std::nullopt;
    }
    case ProviderKind::offline: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace tarvish
