// Keys saved from the cleanup-service page reach the real Secret Service (scripts/test-env/with-keyring.sh)
// and come back after the secrets are read afresh, as at the next start; deleting removes the item.
#include "FakeCleanupServiceApp.h"
#include "Support/ManualExecutor.h"
#include "Tarvish/Settings/AITabModel.h"
#include "Tarvish/Settings/ThirdPartyProviderFieldsModel.h"

#include <gtest/gtest.h>

namespace tarvish {
namespace {

TEST(CleanupServiceKeyring, SavedKeysOutliveTheCacheAndDeletedOnesAreGone) {
    testing::FakeCleanupServiceApp app;
    testing::ManualExecutor main;
    Secrets::load();
    app.current.provider = ProviderKind::openAICompatible;
    app.current.llmVendor = LLMVendor::qwen;
    ThirdPartyProviderFieldsModel fields(app, main, {});
    fields.setKey("sk-qwen-keyring-1\r\n");
    fields.save();
    AITabModel page(app, main, [](Task) {});
    page.setKey("sk-ant-keyring-2");
    page.saveKey();
    const auto answered = [&] {
        return main.runUntil([&] { return !fields.keychain().pending() && !page.keychain().pending(); },
                             std::chrono::seconds(20));
    };
    ASSERT_TRUE(answered());

    Secrets::load();
    EXPECT_EQ(Secrets::llmKey(LLMVendor::qwen), "sk-qwen-keyring-1");
    EXPECT_EQ(Keychain::read(Secrets::service(), "llm-key.qwen"), "sk-qwen-keyring-1");
    EXPECT_EQ(Secrets::anthropicKey(), "sk-ant-keyring-2");
    EXPECT_FALSE(Secrets::llmKey(LLMVendor::deepseek)) << "each vendor keeps its own";

    fields.deleteKey();
    page.deleteKey();
    ASSERT_TRUE(answered());
    Secrets::load();
    EXPECT_FALSE(Secrets::llmKey(LLMVendor::qwen));
    EXPECT_FALSE(Secrets::anthropicKey());
    EXPECT_FALSE(Keychain::read(Secrets::service(), "llm-key.qwen"));
}

} // namespace
} // namespace tarvish
