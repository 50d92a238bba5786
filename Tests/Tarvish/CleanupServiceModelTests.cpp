// The cleanup-service page's view models over a recording application model and an in-memory keychain:
// the write sequences of the pickers, the vendor rows' menus and notes, the address rule, the key and
// token rules, and the connection test's ordering.
#include "FakeCleanupServiceApp.h"
#include "Support/Eventually.h"
#include "Support/InMemoryKeychain.h"
#include "Support/ManualExecutor.h"
#include "Tarvish/Settings/AITabModel.h"
#include "Tarvish/Settings/OpenRouterModelPickerModel.h"
#include "Tarvish/Settings/OpenRouterSignInRowModel.h"
#include "Tarvish/Settings/ServicePickerModel.h"
#include "Tarvish/Settings/ThirdPartyProviderFieldsModel.h"

#include <gtest/gtest.h>

#include "TarvishCore/Rewrite/LLMPreset.h"

#include <deque>

namespace tarvish {
namespace {

using testing::FakeCleanupServiceApp;
using Trailing = ThirdPartyProviderFieldsModel::Trailing;
using Service = ServicePicker::Service;

class CleanupServiceModelTest : public ::testing::Test {
protected:
    CleanupServiceModelTest() {
        Keychain::setStoreForTesting(keychain);
        Secrets::load();
    }
    ~CleanupServiceModelTest() override {
        Keychain::setStoreForTesting(nullptr);
        Secrets::load();
    }

    // Runs what the page posted until the keychain has answered it.
    void answered(const KeychainSave& keychain) {
        ASSERT_TRUE(main.runUntil([&] { return !keychain.pending(); }, std::chrono::seconds(10)));
    }

    std::shared_ptr<testing::InMemoryKeychain> keychain = std::make_shared<testing::InMemoryKeychain>();
    FakeCleanupServiceApp app;
    testing::ManualExecutor main;
};

// ---- Service picker

TEST(ServicePickerRows, ClaudeThenEveryVendorWithItsMark) {
    std::vector<std::string> titles;
    for (const auto& row : ServicePicker::rows()) titles.push_back(row.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Claude（Anthropic）", "OpenRouter", "DeepSeek", "智谱 GLM",
                                                "月之暗面 Kimi", "通义千问（阿里云百炼）", "豆包（火山方舟）", "OpenAI",
                                                "其他 OpenAI 兼容服务"}));
    const auto rows = ServicePicker::rows();
    EXPECT_EQ(rows[0].service, Service::claude());
    EXPECT_EQ(rows[0].badge, "claude-color");
    EXPECT_FALSE(rows[0].badgeIsTemplate);
    EXPECT_EQ(rows[1].badge, "openrouter");
    EXPECT_TRUE(rows[1].badgeIsTemplate);
    EXPECT_EQ(rows[8].badge, "server.rack");
}

TEST_F(CleanupServiceModelTest, ChoosingAServiceWritesOneFieldAtATime) {
    struct Case {
        const char* name;
        ProviderKind provider;
        Service choice;
        // provider, vendor, model, address after each write
        std::vector<std::tuple<ProviderKind, LLMVendor, std::string, std::string>> writes;
    };
    using P = ProviderKind;
    using V = LLMVendor;
    const std::vector<Case> cases{
        {"another vendor drops model and address before the vendor changes", P::openAICompatible,
         Service::of(V::qwen),
         {{P::openAICompatible, V::deepseek, "", "https://x.example/v1"},
          {P::openAICompatible, V::deepseek, "", ""},
          {P::openAICompatible, V::qwen, "", ""},
          {P::openAICompatible, V::qwen, "", ""}}},
        {"the stored vendor from Claude keeps its fields", P::anthropicKey, Service::of(V::deepseek),
         {{P::openAICompatible, V::deepseek, "deepseek-v4-pro", "https://x.example/v1"}}},
        {"Claude leaves the vendor fields alone", P::openAICompatible, Service::claude(),
         {{P::anthropicKey, V::deepseek, "deepseek-v4-pro", "https://x.example/v1"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app.current = {};
        app.current.provider = c.provider;
        app.current.llmModel = "deepseek-v4-pro";
        app.current.llmBaseURL = "https://x.example/v1";
        app.writes.clear();
        ServicePicker::choose(app, c.choice);
        ASSERT_EQ(app.writes.size(), c.writes.size());
        for (std::size_t i = 0; i < c.writes.size(); ++i) {
            const auto& [provider, vendor, model, address] = c.writes[i];
            EXPECT_EQ(app.writes[i].provider, provider) << i;
            EXPECT_EQ(app.writes[i].llmVendor, vendor) << i;
            EXPECT_EQ(app.writes[i].llmModel, model) << i;
            EXPECT_EQ(app.writes[i].llmBaseURL, address) << i;
        }
        EXPECT_EQ(ServicePicker::current(app.current), c.choice);
    }
}

// ---- Vendor rows

TEST_F(CleanupServiceModelTest, EachVendorHasItsMenusPlaceholdersNotesAndKeyPage) {
    struct Case {
        LLMVendor vendor;
        Trailing model;
        Trailing address;
        std::string modelPlaceholder;
        std::string addressPlaceholder;
        bool keyPage;
        bool endpointNote;
    };
    using V = LLMVendor;
    const std::vector<Case> cases{
        {V::deepseek, Trailing::menu, Trailing::placeholder, "deepseek-flash", "https://api.deepseek.com", true, false},
        {V::zhipu, Trailing::menu, Trailing::menu, "glm-4.5-airx", "https://open.bigmodel.cn/api/paas/v4", true, false},
        {V::moonshot, Trailing::menu, Trailing::menu, "kimi-k2.6", "https://api.moonshot.cn/v1", true, false},
        {V::qwen, Trailing::menu, Trailing::menu, "qwen3.8-flash", "https://dashscope.aliyuncs.com/compatible-mode/v1",
         true, false},
        {V::doubao, Trailing::menu, Trailing::placeholder, "doubao-seed-2-1-lite-260915",
         "https://ark.cn-beijing.volces.com/api/v3", true, true},
        {V::openai, Trailing::menu, Trailing::placeholder, "gpt-6-luna", "https://api.openai.com/v1", true, false},
        {V::custom, Trailing::none, Trailing::none, "模型 ID", "https://…/v1", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(toString(c.vendor)));
        app.current.llmVendor = c.vendor;
        ThirdPartyProviderFieldsModel fields(app, main, {});
        EXPECT_FALSE(fields.showsSignIn());
        EXPECT_EQ(fields.modelTrailing(), c.model);
        EXPECT_EQ(fields.addressTrailing(), c.address);
        EXPECT_EQ(fields.modelPlaceholder(), c.modelPlaceholder);
        EXPECT_EQ(fields.addressPlaceholder(), c.addressPlaceholder);
        EXPECT_EQ(fields.keyPage().has_value(), c.keyPage);
        EXPECT_EQ(fields.showsEndpointNote(), c.endpointNote);
        // Only the custom service has no default address, so only it warns with an empty field.
        EXPECT_EQ(fields.urlValid(), c.vendor != V::custom);
    }
    app.current.llmVendor = V::openrouter;
    EXPECT_TRUE(ThirdPartyProviderFieldsModel(app, main, {}).showsSignIn());
}

TEST_F(CleanupServiceModelTest, TheAddressMenuStoresTheDefaultAsEmpty) {
    app.current.llmVendor = LLMVendor::zhipu;
    ThirdPartyProviderFieldsModel fields(app, main, {});
    const auto entries = fields.addressMenu();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (ThirdPartyProviderFieldsModel::MenuEntry{"https://open.bigmodel.cn/api/paas/v4", ""}));
    fields.setBaseURL(entries[1].written);
    EXPECT_EQ(app.current.llmBaseURL, "https://api.z.ai/api/paas/v4");
    fields.setBaseURL(entries[0].written);
    EXPECT_EQ(app.current.llmBaseURL, "");
    EXPECT_EQ(fields.modelMenu().front(), (ThirdPartyProviderFieldsModel::MenuEntry{"glm-4.5-airx", "glm-4.5-airx"}));
}

TEST_F(CleanupServiceModelTest, UsableAddresses) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"https://llm.example.com/v1", true},
        {"  https://llm.example.com/v1/  \n", true},
        {"https://llm.example.com/v1/chat/completions/", true},
        {"HTTPS://llm.example.com/V1/Chat/Completions", true},
        {"http://llm.example.com/v1", false},
        {"https://llm.example.com/v1?key=1", false},
        {"https://llm.example.com/v1#top", false},
        {"https://user@llm.example.com/v1", false},
        {"https:///v1", false},
        {"llm.example.com/v1", false},
        {"", false}, // the custom service has no default address
    };
    app.current.llmVendor = LLMVendor::custom;
    ThirdPartyProviderFieldsModel fields(app, main, {});
    for (const auto& [address, usable] : cases) {
        fields.setBaseURL(address);
        EXPECT_EQ(fields.urlValid(), usable) << address;
        EXPECT_EQ(app.current.llmBaseURL, address) << "stored as typed";
    }
}

TEST_F(CleanupServiceModelTest, AVendorKeyIsSavedTrimmedForItsVendorAndThenTested) {
    app.current.provider = ProviderKind::openAICompatible;
    int saved = 0;
    ThirdPartyProviderFieldsModel fields(app, main, [&] { ++saved; });
    EXPECT_EQ(fields.keyPlaceholder(), "粘贴 API key");

    fields.setKey(" \t\n");
    fields.save();
    EXPECT_EQ(fields.key(), " \t\n") << "nothing to save: the field keeps what was typed";
    EXPECT_FALSE(Secrets::llmKey(LLMVendor::deepseek));
    EXPECT_EQ(saved, 0);

    fields.setKey("sk-deep-1\n");
    ASSERT_TRUE(fields.canSave());
    fields.save();
    EXPECT_EQ(Secrets::llmKey(LLMVendor::deepseek), "sk-deep-1") << "in use before the keychain answers";
    EXPECT_TRUE(app.rewriter()->backend());
    answered(fields.keychain());
    EXPECT_EQ(keychain->read(Secrets::service(), "llm-key.deepseek"), "sk-deep-1");
    EXPECT_EQ(fields.key(), "");
    EXPECT_EQ(saved, 1);
    EXPECT_TRUE(app.rewriter()->backend()) << "the back-end was rebuilt with the key";
    EXPECT_EQ(fields.keyPlaceholder(), "已保存，粘贴新的可替换");

    fields.deleteKey();
    EXPECT_FALSE(Secrets::llmKey(LLMVendor::deepseek));
    answered(fields.keychain());
    EXPECT_FALSE(keychain->read(Secrets::service(), "llm-key.deepseek"));
    EXPECT_FALSE(app.rewriter()->backend());
    EXPECT_EQ(saved, 1) << "deleting tests nothing";
}

TEST_F(CleanupServiceModelTest, AKeyTypedForOneVendorIsDroppedWhenTheVendorChanges) {
    app.current.provider = ProviderKind::openAICompatible;
    int saved = 0;
    ThirdPartyProviderFieldsModel fields(app, main, [&] { ++saved; });
    fields.setKey("sk-typed-for-deepseek");
    ServicePicker::choose(app, Service::of(LLMVendor::openai));
    EXPECT_EQ(fields.key(), "");
    EXPECT_FALSE(fields.canSave());
    fields.save();
    EXPECT_FALSE(Secrets::llmKey(LLMVendor::openai));
    EXPECT_FALSE(Secrets::llmKey(LLMVendor::deepseek));
    EXPECT_EQ(saved, 0);

    // A write that keeps the vendor keeps the key.
    fields.setKey("sk-openai");
    fields.setModel("gpt-6-luna");
    EXPECT_EQ(fields.key(), "sk-openai");
}

// ---- The page

TEST_F(CleanupServiceModelTest, TheSourceWritesAtMostOnce) {
    struct Case {
        const char* name;
        ProviderKind provider;
        bool claudeKey;
        ProviderKind choice;
        std::optional<ProviderKind> written;
    };
    using P = ProviderKind;
    const std::vector<Case> cases{
        {"already a model service (Claude)", P::anthropicKey, false, P::openAICompatible, std::nullopt},
        {"already a model service (vendor)", P::openAICompatible, true, P::openAICompatible, std::nullopt},
        {"back to the model service with a Claude key", P::offline, true, P::openAICompatible, P::anthropicKey},
        {"back to the model service without one", P::proxy, false, P::openAICompatible, P::openAICompatible},
        {"the proxy", P::anthropicKey, false, P::proxy, P::proxy},
        {"none", P::openAICompatible, false, P::offline, P::offline},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Secrets::setAnthropicKey(c.claudeKey ? std::optional<std::string>("sk-ant-x") : std::nullopt);
        app.current = {};
        app.current.provider = c.provider;
        app.current.llmVendor = LLMVendor::zhipu;
        app.writes.clear();
        AITabModel page(app, main);
        page.chooseSource(c.choice);
        ASSERT_EQ(app.writes.size(), c.written ? 1u : 0u);
        if (c.written) EXPECT_EQ(app.writes[0].provider, *c.written);
        EXPECT_EQ(app.current.llmVendor, LLMVendor::zhipu);
        EXPECT_EQ(page.source() == P::openAICompatible, page.showsServicePicker());
    }
}

TEST_F(CleanupServiceModelTest, TheClaudeKeyIsTrimmedStoredAndTested) {
    std::deque<Task> background;
    app.current.provider = ProviderKind::anthropicKey;
    AITabModel page(app, main, [&](Task task) { background.push_back(std::move(task)); });
    EXPECT_FALSE(page.canTest());
    page.setKey("  \n");
    page.saveKey();
    EXPECT_EQ(page.key(), "  \n");
    EXPECT_TRUE(background.empty());

    page.setKey(" sk-ant-abc\r\n");
    page.saveKey();
    EXPECT_EQ(Secrets::anthropicKey(), "sk-ant-abc");
    answered(page.keychain());
    EXPECT_EQ(page.key(), "");
    EXPECT_EQ(page.keyPlaceholder(), "已保存，粘贴新的可替换");
    EXPECT_TRUE(page.testing());
    EXPECT_EQ(background.size(), 1u) << "saving starts a connection test";

    page.deleteKey();
    EXPECT_FALSE(Secrets::anthropicKey());
    EXPECT_EQ(page.keyPlaceholder(), "粘贴 API key");
    EXPECT_FALSE(app.rewriter()->backend());
}

// A keyring waiting for its unlock prompt: the page shows the write pending, then failed after the time
// limit; the key is in use meanwhile and stays in the field, so that saving again retries.
TEST_F(CleanupServiceModelTest, AKeychainWriteThatDoesNotAnswerInTimeFailsAndKeepsTheKeyToRetry) {
    using namespace std::chrono_literals;
    std::deque<Task> background;
    app.current.provider = ProviderKind::anthropicKey;
    AITabModel page(app, main, [&](Task task) { background.push_back(std::move(task)); }, 50ms);
    keychain->answerChangesAfter(1s);
    page.setKey("sk-ant-locked");
    page.saveKey();
    EXPECT_TRUE(page.keychain().pending());
    EXPECT_EQ(Secrets::anthropicKey(), "sk-ant-locked");
    answered(page.keychain());
    ASSERT_TRUE(page.keychain().problem());
    EXPECT_NE(page.keychain().problem()->find("没有回应"), std::string::npos) << *page.keychain().problem();
    EXPECT_EQ(page.key(), "sk-ant-locked");
    EXPECT_TRUE(background.empty()) << "no test of a key that is not saved";

    // The keyring unlocked: the late write lands, and saving again goes through.
    EXPECT_TRUE(testing::eventually([&] { return keychain->read(Secrets::service(), Secrets::anthropicAccount()).has_value(); }));
    keychain->answerChangesAfter(0ms);
    page.saveKey();
    answered(page.keychain());
    EXPECT_FALSE(page.keychain().problem());
    EXPECT_EQ(page.key(), "");
    EXPECT_EQ(keychain->read(Secrets::service(), Secrets::anthropicAccount()), "sk-ant-locked");
    EXPECT_EQ(background.size(), 1u);
}

TEST_F(CleanupServiceModelTest, AKeychainErrorIsShownWithTheVendorKeyKeptInTheField) {
    int saved = 0;
    app.current.provider = ProviderKind::openAICompatible;
    ThirdPartyProviderFieldsModel fields(app, main, [&] { ++saved; });
    keychain->failWrites(9);
    fields.setKey("sk-deep-2");
    fields.save();
    answered(fields.keychain());
    ASSERT_TRUE(fields.keychain().problem());
    EXPECT_EQ(fields.key(), "sk-deep-2");
    EXPECT_EQ(saved, 0);
    fields.setKey("sk-deep-3");
    EXPECT_FALSE(fields.keychain().problem()) << "typing clears the message";
}

TEST_F(CleanupServiceModelTest, AProxyTokenCannotCarryALineBreak) {
    struct Case {
        std::string typed;
        std::optional<std::string> stored;
    };
    const std::vector<Case> cases{
        {"relay-token", "relay-token"},
        {"  relay-token\r\n", "relay-token"},
        {"relay\r\nX-Injected: 1", std::nullopt},
        {"relay\ntoken", std::nullopt},
        {"relay\rtoken", std::nullopt},
        {" \n ", std::nullopt},
    };
    app.current.provider = ProviderKind::proxy;
    AITabModel page(app, main);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Secrets::setProxyToken(std::nullopt);
        page.setToken(c.typed);
        page.saveToken();
        answered(page.keychain());
        EXPECT_EQ(Secrets::proxyToken(), c.stored);
        EXPECT_EQ(page.token().empty(), c.stored.has_value()) << "a refused token stays in the field";
        const bool refused = !c.stored && c.typed.find_first_not_of(" \r\n") != std::string::npos;
        EXPECT_EQ(page.tokenProblem().has_value(), refused);
    }
    page.setToken("x");
    EXPECT_FALSE(page.tokenProblem()) << "typing clears the message";
}

TEST_F(CleanupServiceModelTest, TheProxyNeedsAnHttpsAddressAndATokenBeforeItCanBeTested) {
    app.current.provider = ProviderKind::proxy;
    AITabModel page(app, main);
    Secrets::setProxyToken("relay-token");
    page.setProxyURL("http://relay.example.com");
    EXPECT_FALSE(page.canTest());
    page.setProxyURL("https://relay.example.com");
    EXPECT_TRUE(page.canTest());
    EXPECT_EQ(app.current.proxyURL, "https://relay.example.com");
    page.chooseSource(ProviderKind::offline);
    EXPECT_FALSE(page.showsTest());
}

TEST_F(CleanupServiceModelTest, OverlappingTestsEndWithTheLaterResult) {
    std::deque<Task> background;
    AITabModel page(app, main, [&](Task task) { background.push_back(std::move(task)); });
    page.test();
    page.test();
    ASSERT_EQ(background.size(), 2u);
    EXPECT_EQ(page.testButtonTitle(), "测试中…");

    background.front()();
    main.runUntilIdle();
    EXPECT_TRUE(page.testing()) << "the earlier test ended; the later one still runs";
    EXPECT_FALSE(page.testResult());

    background.back()();
    main.runUntilIdle();
    EXPECT_FALSE(page.testing());
    EXPECT_TRUE(page.testResult());
    EXPECT_EQ(page.testButtonTitle(), "测试连接");
}

TEST_F(CleanupServiceModelTest, ATestThatEndsAfterThePageIsGoneChangesNothing) {
    std::deque<Task> background;
    {
        AITabModel page(app, main, [&](Task task) { background.push_back(std::move(task)); });
        page.test();
    }
    background.front()();
    EXPECT_EQ(main.runUntilIdle(), 1u);
}

// ---- The routing service's model picker

CatalogModel catalogModel(std::string id, std::string name, double input = 1e-6, double output = 2e-6) {
    return {std::move(id), std::move(name), input, output};
}

TEST(OpenRouterPriceTag, FreeOrTheCostOfAThousandDictations) {
    const std::vector<std::tuple<double, double, PriceTagText>> cases{
        {0, 0, {"免费", true}},
        {3e-6, 1.5e-5, {"≈ $8.1 / 千次", false}},
        {1e-7, 4e-7, {"≈ $0.26 / 千次", false}},
        {1.6875e-5, 0, {"≈ $40 / 千次", false}},      // 40.5: no decimals
        {0.995 / 2.4e6, 0, {"≈ $1.0 / 千次", false}}, // the boundaries are strict
        {9.95 / 2.4e6, 0, {"≈ $10 / 千次", false}},
        {0, 1e-9, {"≈ $0.00 / 千次", false}},          // priced, however cheap, is not free
    };
    for (const auto& [input, output, tag] : cases)
        EXPECT_EQ(priceTag(catalogModel("a/b", "B", input, output)), tag) << input << " " << output;
}

TEST(OpenRouterModelNames, TheFreeSuffixIsDroppedFromTheNameOnly) {
    EXPECT_EQ(displayName(catalogModel("x/y:free", "Dots: Note (free)")), "Dots: Note");
    EXPECT_EQ(displayName(catalogModel("x/y", "A (free) B (free)")), "A B");
    EXPECT_EQ(displayName(catalogModel("x/y", "Freeform")), "Freeform");
}

class OpenRouterModelListTest : public ::testing::Test {
protected:
    OpenRouterModelListModel list{[this]() -> const std::vector<CatalogModel>& { return models; },
                                  [this] { return current; }, [this](const std::string& id) { chosen.push_back(id); }};
    std::vector<CatalogModel> models{
        catalogModel("anthropic/claude-sonnet-5.5", "Anthropic: Claude Sonnet 5.5"),
        catalogModel("dots-studio/dots-3-note-preview:free", "Dots: Note Preview (free)", 0, 0),
        catalogModel("mistral/mini", "Mistral Mini"),
        catalogModel("anthropic/claude-haiku-5.5", "Anthropic: Claude Haiku 5.5"),
    };
    std::string current = "mistral/mini";
    std::vector<std::string> chosen;
};

std::vector<std::string> ids(const std::vector<CatalogModel>& models) {
    std::vector<std::string> result;
    for (const auto& model : models) result.push_back(model.id);
    return result;
}

TEST_F(OpenRouterModelListTest, RecommendedInThePresetsOrderThenAllThatMatch) {
    EXPECT_EQ(ids(list.recommended()), (std::vector<std::string>{"dots-studio/dots-3-note-preview:free",
                                                                 "anthropic/claude-haiku-5.5",
                                                                 "anthropic/claude-sonnet-5.5"}));
    struct Case {
        std::string query;
        std::vector<std::string> recommended; // empty: the group is left out
        std::vector<std::string> all;
    };
    const std::vector<Case> cases{
        {"", ids(list.recommended()), ids(models)},
        {"  SONNET\t", {"anthropic/claude-sonnet-5.5"}, {"anthropic/claude-sonnet-5.5"}},
        {"free", {"dots-studio/dots-3-note-preview:free"}, {"dots-studio/dots-3-note-preview:free"}},
        {"mistral", {}, {"mistral/mini"}},
        {"nothing like it", {}, {}},
        {"mini\n", {}, {}}, // line breaks are part of the query
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        list.setQuery(c.query);
        const auto groups = list.groups();
        ASSERT_EQ(groups.size(), c.recommended.empty() ? 1u : 2u);
        if (!c.recommended.empty()) {
            EXPECT_EQ(groups[0].title, "推荐");
            EXPECT_EQ(ids(groups[0].models), c.recommended);
        }
        EXPECT_EQ(groups.back().title, "全部 4 个模型") << "the count is of the whole catalogue";
        EXPECT_EQ(ids(groups.back().models), c.all);
    }
}

TEST_F(OpenRouterModelListTest, ReturnChoosesOnlyAnIdentifier) {
    list.setQuery("  mistral ");
    list.submit();
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(list.query(), "  mistral ");
    list.setQuery(" unlisted/model:beta\t");
    list.submit();
    EXPECT_EQ(chosen, (std::vector<std::string>{"unlisted/model:beta"}));
    EXPECT_EQ(list.query(), "");
}

TEST_F(OpenRouterModelListTest, HoverFollowsThePointerAcrossRows) {
    list.pointerEntered("a");
    list.pointerEntered("b");
    list.pointerLeft("a"); // the last row's leave comes after the next row's enter
    EXPECT_EQ(list.hovered(), "b");
    list.pointerLeft("b");
    EXPECT_FALSE(list.hovered());
    EXPECT_TRUE(list.isCurrent(models[2]));
    list.setQuery("x");
    list.choose("mistral/mini");
    EXPECT_EQ(list.query(), "");
    EXPECT_EQ(chosen.back(), "mistral/mini");
}

TEST_F(CleanupServiceModelTest, ThePickerShowsTheStoredOrTheFirstModelAndTakesTheCatalogueOnItsAnnouncement) {
    OpenRouterCatalog::update(R"({"data":[]})");
    app.current.llmVendor = LLMVendor::openrouter;
    OpenRouterModelPickerModel picker(app);
    EXPECT_EQ(picker.current(), LLMPreset::openRouterFreeModel);
    EXPECT_EQ(picker.buttonTitle(), LLMPreset::openRouterFreeModel) << "no catalogue: the identifier, no price";
    EXPECT_FALSE(picker.currentModel());
    picker.shown();
    EXPECT_EQ(app.catalogueLoads, 1);

    picker.toggle();
    picker.choose("mistral/mini");
    EXPECT_EQ(app.current.llmModel, "mistral/mini");
    EXPECT_FALSE(picker.open());
}

// ---- The routing service's account rows

TEST(OpenRouterDollars, NeverNegative) {
    EXPECT_EQ(dollars(12.345), "$12.35");
    EXPECT_EQ(dollars(-2.5), "$0.00");
    EXPECT_EQ(dollars(-0.0), "$0.00");
    EXPECT_EQ(dollars(0.004), "$0.00");
}

} // namespace
} // namespace tarvish
