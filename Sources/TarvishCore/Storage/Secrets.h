#pragma once

#include "TarvishCore/Platform/Keychain.h"
#include "TarvishCore/Rewrite/LLMVendor.h"
#include "TarvishCore/Rewrite/RewriteBackend.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

class MainThreadExecutor;
struct TarvishSettings;

// The application's language-model credentials: kept in the keychain, one item per account under the
// application's identifier, and cached in memory behind one lock after `load()`.
class Secrets {
public:
    // The ten accounts, in order: "anthropic-api-key", "proxy-token", then one per vendor.
    static const std::vector<std::string>& accounts();
    static std::string service();

    // Reads every account into the cache, replacing it whole. Blocking; read errors leave an account empty.
    static void load();

    static std::optional<std::string> anthropicKey();
    static std::optional<std::string> proxyToken();
    static std::optional<std::string> llmKey(LLMVendor vendor);

    // Store a secret (absent or empty text removes it). The cache always takes the new value; the
    // result is the keychain's error when the keychain did not take it, so that the caller never
    // reports an unsaved key as saved.
    static std::optional<KeychainError> setAnthropicKey(const std::optional<std::string>& key);
    static std::optional<KeychainError> setProxyToken(const std::optional<std::string>& token);
    static std::optional<KeychainError> setLLMKey(LLMVendor vendor, const std::optional<std::string>& key);

    // The accounts of the setters above, for storeInBackground.
    static std::string anthropicAccount();
    static std::string proxyAccount();
    static std::string llmAccount(LLMVendor vendor);

    static constexpr std::chrono::seconds writeTimeLimit = Keychain::writeTimeLimit;
    // As the setters, without the caller waiting for the keychain: the cache takes the value at once and
    // the keychain is changed as Keychain::changeInBackground does. A removal reports only a time-out.
    static void storeInBackground(const std::string& account, const std::optional<std::string>& value,
                                  MainThreadExecutor& main, Keychain::Changed done,
                                  std::chrono::milliseconds limit = writeTimeLimit);

    // The service the rewriter should use for these settings, or nothing when it is not configured.
    static std::optional<RewriteBackend> backend(const TarvishSettings& settings);

private:
    static std::optional<std::string> cached(const std::string& account);
    static std::optional<KeychainError> store(const std::string& account, const std::optional<std::string>& value);
    static void remember(const std::string& account, const std::optional<std::string>& value);
    // Throws KeychainError when the keychain did not take a value; a removal never fails.
    static void persist(const std::string& account, const std::optional<std::string>& value);
};

} // namespace tarvish
