/*
 * Checks how secrets travel between the keychain, a process-wide cache and the backend chosen from
 * the settings. Loading fills the cache from the keychain, the setters write to both, and the
 * backend is built from the cached keys. An in-memory keychain stands behind all of this; it has
 * to be installed before the cache is loaded, or the load would read another store. The cache
 * outlives a test, so each one starts by loading from an empty keychain.
 */
#include "Support/InMemoryKeychain.h"
#include "TarvishCore/Storage/Secrets.h"
#include "TarvishCore/Storage/TarvishSettings.h"
#include "TarvishCore/Support/AppName.h"

#include <gtest/gtest.h>

using namespace tarvish;

namespace {

class SecretsTest : public ::testing::Test {
protected:
    void SetUp() override {
        keychain = std::make_shared<tarvish::testing::InMemoryKeychain>();
        Keychain::setStoreForTesting(keychain);
        Secrets::load(); // an empty keychain empties the cache left by earlier tests
    }
    // Resets just the store. The cached keys stay until the next SetUp loads again.
    void TearDown() override { Keychain::setStoreForTesting(nullptr); }

    // Writes to the keychain behind the cache's back, so the getters do not see the value until
    // Secrets::load() runs.
    void stored(const std::string& account, const std::string& secret) {
        keychain->write(secret, AppName::bundleID, account);
    }
    // Reads past the cache, which shows whether a setter really reached the keychain.
    std::optional<std::string> inKeychain(const std::string& account) {
        return keychain->read(AppName::bundleID, account);
    }

    std::shared_ptr<tarvish::testing::InMemoryKeychain> keychain;
};

// The other fields keep their defaults, so a test sets only what its provider needs.
TarvishSettings withProvider(ProviderKind provider) {
    TarvishSettings settings;
    settings.provider = provider;
    return settings;
}

} // namespace

// Pins account names as well as their order. A renamed account would no longer find the secret
// stored under the old name.
TEST_F(SecretsTest, AccountsInOrder) {
    EXPECT_EQ(Secrets::accounts(),
              (std::vector<std::string>{"anthropic-api-key", "proxy-token", "llm-key.openrouter", "llm-key.deepseek",
                                        "llm-key.zhipu", "llm-key.moonshot", "llm-key.qwen", "llm-key.doubao",
                                        "llm-key.openai", "llm-key.custom"}));
    EXPECT_EQ(Secrets::service(), AppName::bundleID);
}

TEST_F(SecretsTest, LoadFillsTheCacheAndSkipsEmptyItemsAndReadErrors) {
    stored("anthropic-api-key", "sk-ant");
    stored("proxy-token", "");
    stored("llm-key.qwen", "qwen-key");
    stored("unrelated", "x");
    EXPECT_FALSE(Secrets::anthropicKey()); // nothing is read before load()
    Secrets::load();
    EXPECT_EQ(Secrets::anthropicKey(), "sk-ant");
    EXPECT_FALSE(Secrets::proxyToken());
    EXPECT_EQ(Secrets::llmKey(LLMVendor::qwen), "qwen-key");
    EXPECT_FALSE(Secrets::llmKey(LLMVendor::openai));

    // A failed read clears the key loaded before; the reload does not keep the earlier value.
    keychain->failReads(-25293);
    Secrets::load();
    EXPECT_FALSE(Secrets::anthropicKey());
}

// The setters return a failure or nothing, so EXPECT_FALSE on them means that the write succeeded.
TEST_F(SecretsTest, SettingWritesThroughAndEmptyTextRemoves) {
    EXPECT_FALSE(Secrets::setAnthropicKey("sk-1"));
    EXPECT_EQ(inKeychain("anthropic-api-key"), "sk-1");
    EXPECT_FALSE(Secrets::setAnthropicKey("sk-2"));
    EXPECT_EQ(inKeychain("anthropic-api-key"), "sk-2");
    // Empty text deletes the item from cache and keychain instead of storing an empty secret;
    // std::nullopt does the same below.
    EXPECT_FALSE(Secrets::setAnthropicKey(""));
    EXPECT_FALSE(Secrets::anthropicKey());
    EXPECT_FALSE(inKeychain("anthropic-api-key"));

    EXPECT_FALSE(Secrets::setProxyToken("   "));
    EXPECT_EQ(Secrets::proxyToken(), "   "); // stored as given, not trimmed
    EXPECT_FALSE(Secrets::setLLMKey(LLMVendor::moonshot, "mk"));
    EXPECT_EQ(inKeychain("llm-key.moonshot"), "mk");
    EXPECT_FALSE(Secrets::setLLMKey(LLMVendor::moonshot, std::nullopt));
    EXPECT_FALSE(inKeychain("llm-key.moonshot"));
}

// The caller gets the keychain's own status code. The cache is updated despite the failure, so the
// key works until the cache is next loaded.
TEST_F(SecretsTest, AFailedKeychainWriteIsReportedNotTakenAsSaved) {
    keychain->failWrites(-25308);
    auto failure = Secrets::setLLMKey(LLMVendor::deepseek, "ds-key");
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->status, -25308);
    EXPECT_FALSE(inKeychain("llm-key.deepseek"));
    // The key still serves this run.
    EXPECT_EQ(Secrets::llmKey(LLMVendor::deepseek), "ds-key");
}

// A backend exists only if the selected provider has its own key; keys of other providers are
// ignored. The anthropic key is handed over with its surrounding spaces.
TEST_F(SecretsTest, BackendOfEachProvider) {
    auto settings = withProvider(ProviderKind::anthropicKey);
    EXPECT_FALSE(Secrets::backend(settings));
    (void)Secrets::setProxyToken("tok");
    (void)Secrets::setLLMKey(LLMVendor::deepseek, "ds");
    EXPECT_FALSE(Secrets::backend(settings)); // no fallback to another provider
    (void)Secrets::setAnthropicKey(" sk-ant ");
    EXPECT_EQ(Secrets::backend(settings), RewriteBackend(AnthropicBackend{" sk-ant "}));

    // All three kinds of key are set by now, and offline still gives no backend.
    EXPECT_FALSE(Secrets::backend(withProvider(ProviderKind::offline)));
}

TEST_F(SecretsTest, ProxyBackendNeedsALowerCaseHttpsAddressAndAToken) {
    auto settings = withProvider(ProviderKind::proxy);
    // A valid address without a token is not enough.
    settings.proxyURL = "https://relay.example/v1/";
    EXPECT_FALSE(Secrets::backend(settings));
    (void)Secrets::setProxyToken("  tok ");
    auto backend = Secrets::backend(settings);
    ASSERT_TRUE(backend);
    const auto& proxy = std::get<ProxyBackend>(*backend);
    // Address and token are passed on exactly as entered, with the trailing slash and the spaces.
    EXPECT_EQ(proxy.baseURL.text(), "https://relay.example/v1/");
    EXPECT_EQ(proxy.token, "  tok ");
    // The token is set by now, so each refusal is due to the address: plain http, an upper-case
    // scheme, no scheme, and empty text.
    for (const char* address : {"http://relay.example", "HTTPS://relay.example", "relay.example", ""}) {
        settings.proxyURL = address;
        EXPECT_FALSE(Secrets::backend(settings)) << address;
    }
}

// Unlike the two providers above, this one trims its key, and a key of nothing but white space
// counts as none.
TEST_F(SecretsTest, OpenAICompatibleBackendTrimsAndNormalises) {
    auto settings = withProvider(ProviderKind::openAICompatible);
    settings.llmVendor = LLMVendor::qwen;
    EXPECT_FALSE(Secrets::backend(settings));
    (void)Secrets::setLLMKey(LLMVendor::qwen, " \t\n");
    EXPECT_FALSE(Secrets::backend(settings));
    (void)Secrets::setLLMKey(LLMVendor::qwen, " qk \n");
    // A pasted endpoint address is cut back to its base: the trailing slash and /chat/completions
    // go, which leaves the path ending in /v1.
    settings.llmBaseURL = "https://dashscope.aliyuncs.com/compatible-mode/v1/chat/completions/";
    auto backend = Secrets::backend(settings);
    ASSERT_TRUE(backend);
    const auto& service = std::get<OpenAICompatible>(*backend);
    EXPECT_EQ(service.vendor, LLMVendor::qwen);
    EXPECT_EQ(service.apiKey, "qk");
    // No model was set, so the name comes from the vendor's preset.
    EXPECT_EQ(service.model, "qwen3.8-flash");
    EXPECT_EQ(service.baseURL.text(), "https://dashscope.aliyuncs.com/compatible-mode/v1");

    // An upper-case scheme is accepted here and lowered, where the proxy provider refuses it.
    settings.llmBaseURL = "HTTPS://dashscope.aliyuncs.com/compatible-mode/v1";
    EXPECT_EQ(std::get<OpenAICompatible>(*Secrets::backend(settings)).baseURL.text(),
              "https://dashscope.aliyuncs.com/compatible-mode/v1");

    // Plain http is refused even for the local machine.
    settings.llmBaseURL = "http://localhost:8080/v1";
    EXPECT_FALSE(Secrets::backend(settings));

    // A custom service has neither a default address nor a default model.
    settings.llmVendor = LLMVendor::custom;
    settings.llmBaseURL = "https://llm.example/v1";
    (void)Secrets::setLLMKey(LLMVendor::custom, "ck");
    // Address and key are in place, so the absent model alone prevents the backend.
    EXPECT_FALSE(Secrets::backend(settings));
    settings.llmModel = "local-model";
    EXPECT_TRUE(Secrets::backend(settings));
}
