// The cleanup-service page's models against real services over loopback: the connection test through
// the real rewriter and a stand-in chat-completions service, and the routing service's sign-in, usage
// figures and catalogue through a stand-in of that service and a scripted browser.
#include "FakeCleanupServiceApp.h"
#include "Support/InMemoryKeychain.h"
#include "Support/LoopbackBrowser.h"
#include "Support/LoopbackHTTPSServer.h"
#include "Support/ManualExecutor.h"
#include "Support/NoProxy.h"
#include "Support/RecordingURLOpener.h"
#include "Support/VirtualClock.h"
#include "Tarvish/Settings/AITabModel.h"
#include "Tarvish/Settings/OpenRouterModelPickerModel.h"
#include "Tarvish/Settings/OpenRouterSignInRowModel.h"
#include "Tarvish/Settings/ThirdPartyProviderFieldsModel.h"
#include "TarvishCore/Rewrite/LLMPreset.h"
#include "TarvishCore/Support/URLComponents.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <map>
#include <mutex>
#include <regex>

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::StandInReply;
using testing::StandInRequest;
namespace LoopbackBrowser = testing::LoopbackBrowser;

// The test run fails if one of these shows in its output.
constexpr const char* vendorKey = "vendor-k3y-8e21c4-test";
constexpr const char* issuedKey = "sk-or-v1-issued-2b9d7e-test";

std::string chatReply(const std::string& text) {
    return json{{"choices", json::array({{{"message", {{"content", text}}}}})},
                {"usage", {{"prompt_tokens", 20}, {"completion_tokens", 5}}}}
        .dump();
}

json textModel(const std::string& id, const std::string& name, const std::string& prompt, const std::string& completion) {
    return {{"id", id},
            {"name", name},
            {"pricing", {{"prompt", prompt}, {"completion", completion}}},
            {"architecture", {{"input_modalities", {"text"}}, {"output_modalities", {"text"}}}}};
}

class CleanupServiceIntegrationTest : public ::testing::Test {
protected:
    CleanupServiceIntegrationTest()
        : service([this](const StandInRequest& request) { return answer(request); }, {"openrouter.ai"}),
          session(HTTPSession::make(service.trustingConfiguration(Rewriter::sessionConfiguration()))),
          app(std::make_shared<testing::FakeCleanupServiceApp>(session)) {
        testing::clearProxySettings();
        Keychain::setStoreForTesting(keychain);
        Secrets::load();
    }
    ~CleanupServiceIntegrationTest() override {
        main.runUntilIdle();
        Keychain::setStoreForTesting(nullptr);
        Secrets::load();
    }

    StandInReply answer(const StandInRequest& request) {
        std::lock_guard lock(mutex);
        const auto found = replies.find(request.method + " " + request.path);
        return found == replies.end() ? StandInReply{404, "{}"} : found->second;
    }
    void reply(const std::string& route, StandInReply answer) {
        std::lock_guard lock(mutex);
        replies[route] = std::move(answer);
    }

    // A custom vendor at the stand-in, with the key saved as the page saves it; the save starts the test.
    void saveVendorKeyAndTest(AITabModel& page) {
        app->current.provider = ProviderKind::openAICompatible;
        app->current.llmVendor = LLMVendor::custom;
        app->current.llmModel = "stand-in-model";
        app->current.llmBaseURL = service.url("/v1/");
        ThirdPartyProviderFieldsModel fields(*app, main, [&page] { page.test(); });
        fields.setKey(std::string(vendorKey) + "\n");
        fields.save();
        ASSERT_TRUE(main.runUntil([&] { return !fields.keychain().pending(); }, 20s));
        ASSERT_TRUE(page.testing());
        ASSERT_TRUE(main.runUntil([&] { return !page.testing(); }, 20s));
    }

    OpenRouterLogin::Services services() {
        return {.main = main, .clock = clock, .browser = browser, .session = session};
    }

    testing::ManualExecutor main;
    testing::VirtualClock clock;
    testing::RecordingURLOpener browser;
    std::mutex mutex;
    std::map<std::string, StandInReply> replies;
    testing::LoopbackHTTPSServer service; // outlives the session, whose connections end first
    std::shared_ptr<HTTPSession> session;
    std::shared_ptr<testing::InMemoryKeychain> keychain = std::make_shared<testing::InMemoryKeychain>();
    std::shared_ptr<testing::FakeCleanupServiceApp> app;
};

// ---- Connection test

TEST_F(CleanupServiceIntegrationTest, TheConnectionTestNamesTheServiceItsTimeAndTheCleanedText) {
    StandInReply cleaned{200, chatReply("测试一下这个连接。")};
    cleaned.delay = 300ms;
    reply("POST /v1/chat/completions", cleaned);
    AITabModel page(*app, main);
    saveVendorKeyAndTest(page);

    ASSERT_TRUE(page.testResult());
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(*page.testResult(), parts,
                                 std::regex("✓ 可用（127\\.0\\.0\\.1 · stand-in-model，([0-9]+\\.[0-9]) 秒）：测试一下这个连接。")))
        << *page.testResult();
    EXPECT_GE(std::stod(parts[1]), 0.3);
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("authorization"), std::string("Bearer ") + vendorKey) << "sent trimmed";
    EXPECT_NE(requests[0].body.find("嗯测试一下呃这个连接"), std::string::npos);
}

TEST_F(CleanupServiceIntegrationTest, TheConnectionTestShowsAFallbackAndTheServicesRefusal) {
    const std::vector<std::pair<StandInReply, std::string>> cases{
        {{200, chatReply("The quarterly budget review moved to Friday afternoon instead")},
         "⚠\uFE0E 连上了，但这个模型整理不了，换一个试试。"},
        {{401, R"({"error":{"message":"invalid key"}})"}, "API key 无效或已失效"},
    };
    for (const auto& [answer, shown] : cases) {
        SCOPED_TRACE(shown);
        reply("POST /v1/chat/completions", answer);
        AITabModel page(*app, main);
        saveVendorKeyAndTest(page);
        EXPECT_EQ(page.testResult(), shown);
        EXPECT_TRUE(page.canTest());
    }
}

// ---- The routing service

TEST_F(CleanupServiceIntegrationTest, TheAccountRowsFollowAWholeSignIn) {
    reply("POST /api/v1/auth/keys", {200, json{{"key", issuedKey}}.dump()});
    reply("GET /api/v1/key",
          {200, R"({"data":{"is_free_tier":true,"free_model_daily_requests":{"remaining":0,"limit":50}}})"});
    reply("GET /api/v1/credits", {200, R"({"data":{"total_credits":10,"total_usage":12.5}})"});
    app->current.provider = ProviderKind::openAICompatible;
    app->current.llmVendor = LLMVendor::openrouter;
    int saved = 0;
    OpenRouterSignInRowModel row(app, services(), [&] { ++saved; });
    row.shown();
    EXPECT_FALSE(row.figures().loading()) << "no key: nothing to refresh";
    EXPECT_EQ(row.account(), (OpenRouterSignInRowModel::Account{.signInTitle = "用 OpenRouter 登录"}));
    EXPECT_FALSE(row.usage());

    // The browser follows the authorisation page back to the loopback callback.
    std::future<std::string> callback;
    browser.browser = [&](const std::string& url) {
        std::map<std::string, std::string> query;
        for (const auto& item : URLComponents::parse(url)->queryItems()) query[item.name] = item.value.value_or("");
        const std::string port = URLComponents::parse(query["callback_url"])->port.value_or("");
        callback = std::async(std::launch::async, [port, state = query["state"]] {
            const int socket = LoopbackBrowser::connect(port);
            if (socket < 0 || !LoopbackBrowser::sendGet(socket, "/callback?code=c0de&state=" + state)) return std::string();
            return LoopbackBrowser::readAll(socket);
        });
    };
    row.signIn();
    main.runUntilIdle();
    EXPECT_EQ(row.account(),
              (OpenRouterSignInRowModel::Account{.progress = true, .status = "在浏览器里完成授权…", .cancel = true}));
    ASSERT_TRUE(main.runUntil([&] { return row.login().phase().kind == OpenRouterLogin::Phase::Kind::done; }, 20s));
    EXPECT_NE(callback.get().find("200 OK"), std::string::npos);
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(Secrets::llmKey(LLMVendor::openrouter), issuedKey);

    ASSERT_TRUE(main.runUntil([&] { return row.usage() && !row.usage()->loading && row.usage()->balance; }, 20s));
    EXPECT_EQ(row.usage(), (OpenRouterSignInRowModel::Usage{.balance = "余额 $0.00",
                                                           .freeRequests = "今天免费次数 0/50",
                                                           .freeRequestsUsedUp = true}));
    EXPECT_EQ(row.account(), (OpenRouterSignInRowModel::Account{.signInTitle = "重新登录", .signOut = true}));
    ASSERT_TRUE(row.message());
    EXPECT_FALSE(row.message()->failed);

    row.signOut();
    EXPECT_FALSE(Secrets::llmKey(LLMVendor::openrouter));
    ASSERT_TRUE(main.runUntil([&] { return !row.account().progress; }, 20s));
    EXPECT_FALSE(keychain->read(Secrets::service(), "llm-key.openrouter"));
    EXPECT_EQ(row.account(), (OpenRouterSignInRowModel::Account{.signInTitle = "用 OpenRouter 登录"}));
    EXPECT_FALSE(row.usage());
    EXPECT_TRUE(row.message()) << "the outcome of the sign-in stays below";
}

TEST_F(CleanupServiceIntegrationTest, UsageKeepsItsFiguresWhenARefreshFailsAndRunsOneRefreshAtATime) {
    Secrets::setLLMKey(LLMVendor::openrouter, issuedKey);
    StandInReply slowInfo{200, R"({"data":{"is_free_tier":false,"free_model_daily_requests":{"remaining":7,"limit":1000}}})"};
    slowInfo.delay = 200ms;
    reply("GET /api/v1/key", slowInfo);
    reply("GET /api/v1/credits", {200, R"({"data":{"total_credits":20,"total_usage":7.654}})"});
    OpenRouterUsage usage(main, session);
    usage.refresh();
    usage.refresh(); // while the first runs: nothing
    EXPECT_TRUE(usage.loading());
    ASSERT_TRUE(main.runUntil([&] { return !usage.loading(); }, 20s));
    EXPECT_EQ(service.requests().size(), 2u);
    EXPECT_EQ(usage.balance(), 20 - 7.654);
    EXPECT_EQ(usage.info()->freeRequestsLeft, 7);

    reply("GET /api/v1/key", {500, "{}"});
    reply("GET /api/v1/credits", {403, "{}"});
    usage.refresh();
    ASSERT_TRUE(main.runUntil([&] { return !usage.loading(); }, 20s));
    EXPECT_EQ(usage.balance(), 20 - 7.654);
    EXPECT_EQ(usage.info()->freeRequestsPerDay, 1000);
    for (const auto& request : service.requests()) EXPECT_EQ(request.header("authorization"), std::string("Bearer ") + issuedKey);
}

TEST_F(CleanupServiceIntegrationTest, ThePickerFillsFromTheServicesCatalogue) {
    OpenRouterCatalog::update(R"({"data":[]})");
    reply("GET /api/v1/models",
          {200, json{{"data", json::array({textModel("dots-studio/dots-3-note-preview:free", "Dots: Note Preview (free)", "0", "0"),
                                           textModel("anthropic/claude-sonnet-5.5", "Anthropic: Claude Sonnet 5.5",
                                                     "0.000003", "0.000015")})}}
                    .dump()});
    // The application model's load: one GET, the catalogue replaced, the announcement on the main thread.
    app->catalogueLoader = [this] {
        const HTTPResponse response = session->send({.url = OpenRouterCatalog::modelsURL});
        if (response.status == 200) OpenRouterCatalog::update(response.body);
        app->announceOpenRouterModels();
    };
    app->current.llmVendor = LLMVendor::openrouter;
    OpenRouterModelPickerModel picker(*app);
    EXPECT_EQ(picker.buttonTitle(), LLMPreset::openRouterFreeModel);
    picker.shown();
    EXPECT_EQ(picker.buttonTitle(), "Dots: Note Preview");
    EXPECT_EQ(priceTag(*picker.currentModel()).text, "免费");

    OpenRouterModelListModel list([&]() -> const std::vector<CatalogModel>& { return picker.models(); },
                                  [&] { return picker.current(); }, [&](const std::string& id) { picker.choose(id); });
    const auto groups = list.groups();
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[1].title, "全部 2 个模型");
    list.choose("anthropic/claude-sonnet-5.5");
    EXPECT_EQ(app->current.llmModel, "anthropic/claude-sonnet-5.5");
    EXPECT_EQ(priceTag(*picker.currentModel()).text, "≈ $8.1 / 千次");
}

} // namespace
} // namespace tarvish
