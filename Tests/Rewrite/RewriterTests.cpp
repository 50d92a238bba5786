// The rewriter against stand-ins of the language-model services on loopback HTTPS: the Anthropic
// messages interface (reached under its own host name), a relay of it with a bearer token, and an
// OpenAI-compatible chat-completions service.
#include "Support/LoopbackHTTPSServer.h"
#include "Support/ScriptedHTTPSession.h"
#include "TarvishCore/Rewrite/RewriteGuard.h"
#include "TarvishCore/Rewrite/Rewriter.h"
#include "TarvishCore/Rewrite/Untrusted.h"
#include "TarvishCore/Support/Cancellation.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/Log.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace tarvish {
namespace {

using nlohmann::json;
using testing::LoopbackHTTPSServer;
using testing::StandInReply;
using testing::StandInRequest;
using namespace std::chrono_literals;

// Secrets of the tests' back-ends; the test run fails if one of them shows in its output.
constexpr const char* anthropicKey = "anthropic-k3y-5d8e1f0a9b-test";
constexpr const char* proxyToken = "relay-t0ken-77c3e1-test";
constexpr const char* vendorKey = "vendor-k3y-b41c9e-test";

std::string messagesReply(const std::string& text, int input = 10, int cached = 4, int output = 3) {
    return json{{"content", json::array({{{"type", "text"}, {"text", text}}})},
                {"usage", {{"input_tokens", input}, {"cache_read_input_tokens", cached}, {"output_tokens", output}}}}
        .dump();
}

std::string chatReply(const std::string& text) {
    return json{{"choices", json::array({{{"message", {{"content", text}}}}})},
                {"usage", {{"prompt_tokens", 20}, {"completion_tokens", 5}}}}
        .dump();
}

StandInReply reply(std::string body, int status = 200) {
    StandInReply answer;
    answer.status = status;
    answer.body = std::move(body);
    return answer;
}

RewriteError thrownBy(const std::function<void()>& call) {
    try {
        call();
    } catch (const RewriteError& error) {
        return error;
    }
    ADD_FAILURE() << "no RewriteError";
    return RewriteError::notConfigured();
}

std::string logText() {
    Log::flushForTesting();
    return Files::read(Log::url()).value_or("");
}

void expectNoSecret(const std::string& text) {
    for (const char* secret : {anthropicKey, proxyToken, vendorKey}) {
        EXPECT_EQ(text.find(secret), std::string::npos);
        EXPECT_EQ(text.find(std::string(secret).substr(0, 12)), std::string::npos);
    }
}

// A stand-in that answers from a queue of replies (the last one repeats) and knows the three services.
class RewriterTest : public ::testing::Test {
protected:
    RewriterTest()
        : server([this](const StandInRequest&) { return next(); }, {"api.anthropic.com"}),
          session(HTTPSession::make(server.trustingConfiguration(Rewriter::sessionConfiguration()))) {}

    void answerWith(std::vector<StandInReply> replies) {
        std::lock_guard lock(mutex);
        queue.assign(replies.begin(), replies.end());
    }

    StandInReply next() {
        std::lock_guard lock(mutex);
        if (queue.empty()) return reply(messagesReply("好的"));
        StandInReply answer = queue.front();
        if (queue.size() > 1) queue.pop_front();
        return answer;
    }

    RewriteBackend proxy() const { return ProxyBackend{*URL::parse(server.url("/relay")), proxyToken}; }
    RewriteBackend vendor() const {
        return *OpenAICompatible::make(LLMVendor::custom, server.url("/v1"), vendorKey, "stand-in-model");
    }

    std::unique_ptr<Rewriter> rewriter(std::optional<RewriteBackend> backend, RewriteModel model = RewriteModel::haiku) {
        auto made = std::make_unique<Rewriter>(std::move(backend), model, session);
        made->retryDelay = 0.01;
        return made;
    }

    std::vector<json> bodies() const {
        std::vector<json> result;
        for (const auto& request : server.requests()) result.push_back(json::parse(request.body));
        return result;
    }

    std::mutex mutex;
    std::deque<StandInReply> queue;
    LoopbackHTTPSServer server; // outlives the session, whose connections end first
    std::shared_ptr<HTTPSession> session;
};

// ---- Requests

TEST(RewriterRequest, AnthropicMessages) {
    Rewriter rewriter(AnthropicBackend{anthropicKey}, RewriteModel::haiku);
    const HTTPRequest request = rewriter.makeRequest("系统提示", "用户消息", 8192, "low");
    EXPECT_EQ(request.url, "https://api.anthropic.com/v1/messages");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers, (std::vector<std::pair<std::string, std::string>>{
                                   {"x-api-key", anthropicKey},
                                   {"anthropic-version", "2023-06-01"},
                                   {"content-type", "application/json"}}));
    EXPECT_EQ(request.timeout, 54613ms);
    EXPECT_EQ(json::parse(request.body),
              (json{{"model", "claude-haiku-5-5"},
                    {"max_tokens", 8192},
                    {"system", json::array({{{"type", "text"},
                                             {"text", "系统提示"},
                                             {"cache_control", {{"type", "ephemeral"}}}}})},
                    {"thinking", {{"type", "disabled"}}},
                    {"output_config", {{"effort", "low"}}},
                    {"messages", json::array({{{"role", "user"}, {"content", "用户消息"}}})}}));

    rewriter.setModel(RewriteModel::sonnet);
    EXPECT_EQ(rewriter.requestBody("s", "u", 0, "medium")["thinking"]["type"], "between_tools");
    EXPECT_EQ(rewriter.requestBody("s", "u", 0, "medium")["model"], "claude-sonnet-5-5");
    EXPECT_EQ(rewriter.requestBody("s", "u", 0, "medium")["max_tokens"], 0);
}

TEST(RewriterRequest, RelayAddressTokenAndTimeouts) {
    for (const char* base : {"https://relay.example.com/base", "https://relay.example.com/base/"}) {
        Rewriter rewriter(ProxyBackend{*URL::parse(base), proxyToken}, RewriteModel::sonnet);
        const HTTPRequest request = rewriter.makeRequest("s", "u", 0, "low");
        EXPECT_EQ(request.url, "https://relay.example.com/base/v1/messages") << base;
        EXPECT_EQ(request.headers[0], (std::pair<std::string, std::string>{"Authorization", std::string("Bearer ") + proxyToken}));
        EXPECT_EQ(request.headers[1].first, "anthropic-version");
        EXPECT_EQ(request.timeout, 20s);
        EXPECT_EQ(json::parse(request.body)["thinking"]["type"], "between_tools");
        EXPECT_EQ(rewriter.makeRequest("s", "u", 64000, "low").timeout, 426666ms);
    }
    Rewriter bare(ProxyBackend{*URL::parse("https://relay.example.com"), proxyToken}, RewriteModel::haiku);
    EXPECT_EQ(bare.makeRequest("s", "u", 1, "low").url, "https://relay.example.com/v1/messages");
}

TEST(RewriterRequest, ChatCompletionsService) {
    Rewriter rewriter(*OpenAICompatible::make(LLMVendor::deepseek, "https://api.deepseek.com", vendorKey, "deepseek-flash"),
                      RewriteModel::haiku);
    const HTTPRequest request = rewriter.makeRequest("s", "u", 100, "low");
    EXPECT_EQ(request.url, "https://api.deepseek.com/chat/completions");
    EXPECT_EQ(request.headers, (std::vector<std::pair<std::string, std::string>>{
                                   {"Authorization", std::string("Bearer ") + vendorKey},
                                   {"content-type", "application/json"}}));
    const json body = json::parse(request.body);
    EXPECT_EQ(body["model"], "deepseek-flash");
    EXPECT_EQ(body["max_tokens"], 100);
    EXPECT_FALSE(body.contains("output_config")); // the effort word is not part of this dialect
}

TEST_F(RewriterTest, NothingIsSentWithoutAnHttpsService) {
    EXPECT_EQ(thrownBy([&] { rewriter(std::nullopt)->send("s", "u", 10, "low"); }), RewriteError::notConfigured());
    OpenAICompatible clear = std::get<OpenAICompatible>(vendor());
    clear.baseURL = *URL::parse("http://127.0.0.1:" + std::to_string(server.port()) + "/v1");
    EXPECT_EQ(thrownBy([&] { rewriter(clear)->send("s", "u", 10, "low"); }), RewriteError::notConfigured());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(RewriteError::notConfigured().description(), "还没有配置 API key");
}

TEST_F(RewriterTest, ServiceTypedWithACapitalSchemeIsUsed) {
    answerWith({reply(chatReply("整理好了"))});
    auto service = OpenAICompatible::make(LLMVendor::custom, "HTTPS://127.0.0.1:" + std::to_string(server.port()) + "/v1",
                                          vendorKey, "stand-in-model");
    ASSERT_TRUE(service);
    EXPECT_EQ(rewriter(*service)->send("s", "u", 10, "low").text, "整理好了");
}

// ---- Replies

TEST(RewriterParse, MessagesDialect) {
    Rewriter rewriter(AnthropicBackend{anthropicKey}, RewriteModel::haiku);
    const json blocks = {{"content", json::array({{{"type", "text"}, {"text", " 第一段"}},
                                                  {{"type", "thinking"}, {"thinking", "推理"}},
                                                  {{"type", "text"}, {"text", "第二段\n"}}})},
                         {"usage", {{"input_tokens", 30}, {"cache_read_input_tokens", 20}, {"output_tokens", 7}}}};
    EXPECT_EQ(rewriter.parse(blocks.dump(), 200), (Rewriter::Response{"第一段第二段", 30, 20, 7}));
    EXPECT_EQ(rewriter.parse(R"({"content": [{"type": "text", "text": "a"}], "usage": {"input_tokens": "30"}})", 200),
              (Rewriter::Response{"a", 0, 0, 0}));
    EXPECT_EQ(rewriter.parse("<html>oops</html>", 200), (Rewriter::Response{}));
    EXPECT_EQ(rewriter.parse(R"({"content": "not blocks"})", 200), (Rewriter::Response{}));

    const std::string refusal = R"({"stop_reason": "refusal", "content": [{"type": "text", "text": "no"}]})";
    EXPECT_EQ(thrownBy([&] { rewriter.parse(refusal, 200); }), RewriteError::refused());

    const std::string page = "<html>" + std::string(300, 'x') + "</html>";
    EXPECT_EQ(thrownBy([&] { rewriter.parse(page, 500); }), RewriteError::http(500, page.substr(0, 200)));
    EXPECT_EQ(thrownBy([&] { rewriter.parse(R"({"error": {"message": "max_tokens too large"}})", 400); }),
              RewriteError::http(400, "max_tokens too large"));
    EXPECT_EQ(thrownBy([&] { rewriter.parse(R"({"error": "plain"})", 400); }),
              RewriteError::http(400, R"({"error": "plain"})"));
    EXPECT_EQ(thrownBy([&] { rewriter.parse(messagesReply("ok"), 201); }).status(), 201);
    // 200 bytes can end inside a character; what is left of it reads as a replacement character.
    const std::string chinese = std::string(199, 'x') + "中";
    EXPECT_EQ(thrownBy([&] { rewriter.parse(chinese, 502); }).message(), std::string(199, 'x') + "\xEF\xBF\xBD");
}

TEST(RewriterParse, ChatCompletionsDialect) {
    Rewriter rewriter(*OpenAICompatible::make(LLMVendor::custom, "https://llm.example.com/v1", vendorKey, "m"),
                      RewriteModel::haiku);
    EXPECT_EQ(rewriter.parse(chatReply("<think>嗯</think>答案"), 200), (Rewriter::Response{"答案", 20, 0, 5}));
    EXPECT_EQ(thrownBy([&] { rewriter.parse("not json", 200); }), RewriteError::http(200, "no choices"));
    EXPECT_EQ(thrownBy([&] { rewriter.parse(R"({"error": {"message": "overloaded"}})", 200); }),
              RewriteError::http(200, "overloaded"));
    const std::string filtered = R"({"choices": [{"finish_reason": "content_filter", "message": {"content": "x"}}]})";
    EXPECT_EQ(thrownBy([&] { rewriter.parse(filtered, 200); }), RewriteError::refused());
    EXPECT_EQ(thrownBy([&] { rewriter.parse(R"({"error_msg": "quota"})", 429); }), RewriteError::http(429, "quota"));
    EXPECT_EQ(thrownBy([&] { rewriter.parse("Bad Gateway", 502); }), RewriteError::http(502, "Bad Gateway"));
}

TEST(RewriterScrub, RemovesTheSecretItsStartAndSecretLookingText) {
    Rewriter rewriter(ProxyBackend{*URL::parse("https://relay.example.com"), proxyToken}, RewriteModel::haiku);
    const std::string token = proxyToken;
    EXPECT_EQ(rewriter.scrub("bad token " + token + "!"), "bad token [已隐去]!");
    EXPECT_EQ(rewriter.scrub("token starts " + token.substr(0, 12) + "..."), "token starts [已隐去]...");
    EXPECT_EQ(rewriter.scrub("leaked sk-ant-abcdefghijklmnop1234"), "leaked [已隐去]");
    EXPECT_EQ(rewriter.scrub(std::string(300, 'x')), std::string(200, 'x'));
    EXPECT_EQ(rewriter.scrub(std::string(250, 'x') + token), std::string(200, 'x'));

    rewriter.setBackend(AnthropicBackend{"short77"}); // too short to look for
    EXPECT_EQ(rewriter.scrub("key short77 rejected"), "key short77 rejected");
    rewriter.setBackend(std::nullopt);
    EXPECT_EQ(rewriter.scrub("plain message"), "plain message");
}

TEST(RewriteErrorDescription, FixedTexts) {
    const std::pair<RewriteError, const char*> cases[] = {
        {RewriteError::http(401, "x"), "API key 无效或已失效"},
        {RewriteError::http(403, "x"), "API key 无效或已失效"},
        {RewriteError::http(402, "x"), "整理服务账户余额不足"},
        {RewriteError::http(429, "You reached the daily limit"), "今天的整理额度用完了"},
        {RewriteError::http(429, "per-day quota"), "今天的整理额度用完了"},
        {RewriteError::http(429, "Daily Limit"), "请求太频繁，稍后再试"},
        {RewriteError::http(500, "boom"), "改写服务出错（500）：boom"},
        {RewriteError::network("Could not connect"), "网络错误：Could not connect"},
        {RewriteError::timeout("Timed out"), "网络错误：Timed out"},
        {RewriteError::notConfigured(), "还没有配置 API key"},
        {RewriteError::refused(), "改写服务拒绝了这段内容"},
    };
    for (const auto& [error, description] : cases) EXPECT_EQ(error.description(), description);
}

TEST(RewriteBackendLabel, NamesTheService) {
    EXPECT_EQ(label(AnthropicBackend{"k"}), "Anthropic");
    EXPECT_EQ(label(ProxyBackend{*URL::parse("https://relay.example.com/v1"), "t"}), "relay.example.com");
    EXPECT_EQ(label(ProxyBackend{*URL::parse("https:relay"), "t"}), "proxy");
    EXPECT_EQ(label(*OpenAICompatible::make(LLMVendor::zhipu, "https://open.example.cn/v4", "k", "glm-4.5-air")),
              title(LLMVendor::zhipu) + " · glm-4.5-air");
    EXPECT_EQ(label(*OpenAICompatible::make(LLMVendor::custom, "https://llm.example.org/v1", "k", "m")), "llm.example.org · m");
}

// ---- Exchanges over loopback

TEST_F(RewriterTest, EachServiceIsReachedWithItsOwnAddressAndAuthorisation) {
    answerWith({reply(messagesReply("来自消息接口", 11, 5, 2))});
    EXPECT_EQ(rewriter(AnthropicBackend{anthropicKey})->send("s", "u", 100, "low"),
              (Rewriter::Response{"来自消息接口", 11, 5, 2}));
    EXPECT_EQ(rewriter(proxy())->send("s", "u", 100, "low").text, "来自消息接口");
    answerWith({reply(chatReply("来自兼容接口"))});
    EXPECT_EQ(rewriter(vendor())->send("s", "u", 100, "low"), (Rewriter::Response{"来自兼容接口", 20, 0, 5}));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("host"), "api.anthropic.com");
    EXPECT_EQ(requests[0].path, "/v1/messages");
    EXPECT_EQ(requests[0].header("x-api-key"), anthropicKey);
    EXPECT_EQ(requests[0].header("authorization"), "");
    EXPECT_EQ(requests[1].path, "/relay/v1/messages");
    EXPECT_EQ(requests[1].header("authorization"), std::string("Bearer ") + proxyToken);
    EXPECT_EQ(requests[1].header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(requests[2].path, "/v1/chat/completions");
    EXPECT_EQ(requests[2].header("authorization"), std::string("Bearer ") + vendorKey);
    for (const auto& request : requests) EXPECT_EQ(request.header("content-type"), "application/json");
}

TEST_F(RewriterTest, TransientFailureIsRetriedOnceAndLogged) {
    answerWith({reply("<html>busy</html>", 503), reply(messagesReply("第二次成功"))});
    auto subject = rewriter(proxy());
    EXPECT_EQ(subject->send("s", "u", 100, "low").text, "第二次成功");
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[0].body, server.requests()[1].body);
    EXPECT_NE(logText().find("rewrite: transient failure (HTTP 503), retrying once"), std::string::npos);
    EXPECT_EQ(Rewriter(std::nullopt, RewriteModel::haiku).retryDelay, 0.6);
}

TEST_F(RewriterTest, WhichFailuresAreRetried) {
    struct Case {
        int status;
        std::string message;
        std::size_t requests;
        std::string description;
    };
    const Case cases[] = {
        {408, "slow", 2, "改写服务出错（408）：slow"},
        {500, "boom", 2, "改写服务出错（500）：boom"},
        {529, "overloaded", 2, "改写服务出错（529）：overloaded"},
        {429, "rate limited", 2, "请求太频繁，稍后再试"},
        {429, "daily limit reached", 1, "今天的整理额度用完了"},
        {429, "per-day quota", 1, "今天的整理额度用完了"},
        {400, "bad request", 1, "改写服务出错（400）：bad request"},
        {401, "bad key", 1, "API key 无效或已失效"},
        {402, "pay", 1, "整理服务账户余额不足"},
        {403, "forbidden", 1, "API key 无效或已失效"},
        {404, "no such model", 1, "改写服务出错（404）：no such model"},
    };
    for (const auto& c : cases) {
        server.setHandler([&](const StandInRequest&) {
            return reply(json{{"error", {{"message", c.message}}}}.dump(), c.status);
        });
        const std::size_t before = server.requests().size();
        const RewriteError error = thrownBy([&] { rewriter(proxy())->send("s", "u", 100, "low"); });
        EXPECT_EQ(error, RewriteError::http(c.status, c.message));
        EXPECT_EQ(error.description(), c.description);
        EXPECT_EQ(server.requests().size() - before, c.requests) << c.status << " " << c.message;
    }
}

TEST_F(RewriterTest, NetworkFailureIsRetriedOnce) {
    int closedPort = 0;
    {
        LoopbackHTTPSServer gone([](const StandInRequest&) { return reply(""); });
        closedPort = gone.port();
    }
    auto subject = rewriter(ProxyBackend{*URL::parse("https://127.0.0.1:" + std::to_string(closedPort)), proxyToken});
    const RewriteError error = thrownBy([&] { subject->send("s", "u", 100, "low"); });
    EXPECT_EQ(error.kind(), RewriteError::Kind::network);
    EXPECT_TRUE(error.description().starts_with("网络错误：")) << error.description();
    EXPECT_NE(logText().find("rewrite: transient failure (network), retrying once"), std::string::npos);
}

TEST_F(RewriterTest, TimeoutIsReportedAtOnce) {
    StandInReply slow = reply(messagesReply("太晚了"));
    slow.delay = 5s;
    answerWith({slow});
    HTTPSession::Configuration bounded = Rewriter::sessionConfiguration();
    bounded.requestTimeout = 300ms;
    Rewriter subject(proxy(), RewriteModel::haiku, HTTPSession::make(server.trustingConfiguration(bounded)));
    const RewriteError error = thrownBy([&] { subject.send("s", "u", 100, "low"); });
    EXPECT_EQ(error.kind(), RewriteError::Kind::timeout);
    EXPECT_TRUE(error.description().starts_with("网络错误：")) << error.description();
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(RewriterTest, RedirectIsAnErrorAndItsTargetIsNeverContacted) {
    StandInReply moved = reply("", 302);
    moved.headers = {{"Location", server.url("/elsewhere")}};
    answerWith({moved});
    for (const RewriteBackend& backend : {proxy(), vendor()}) {
        const RewriteError error = thrownBy([&] { rewriter(backend)->send("s", "u", 100, "low"); });
        EXPECT_EQ(error.kind(), RewriteError::Kind::http);
        EXPECT_EQ(error.status(), 302);
    }
    for (const auto& request : server.requests()) EXPECT_NE(request.path, "/elsewhere");
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(RewriterTest, MalformedRepliesAndRefusals) {
    answerWith({reply("{not json")});
    EXPECT_EQ(rewriter(proxy())->send("s", "u", 100, "low"), (Rewriter::Response{}));
    EXPECT_EQ(thrownBy([&] { rewriter(vendor())->send("s", "u", 100, "low"); }), RewriteError::http(200, "no choices"));
    answerWith({reply(R"({"stop_reason": "refusal", "content": []})")});
    EXPECT_EQ(thrownBy([&] { rewriter(proxy())->send("s", "u", 100, "low"); }), RewriteError::refused());
}

TEST_F(RewriterTest, SecretsNeverReachAnErrorOrTheLog) {
    for (const RewriteBackend& backend : {RewriteBackend(AnthropicBackend{anthropicKey}), proxy(), vendor()}) {
        const std::string key = secret(backend);
        const std::string echo = "invalid key " + key + ", it starts with " + key.substr(0, 12);
        for (const StandInReply& failure :
             {reply(json{{"error", {{"message", echo}}}}.dump(), 401), reply("<html>" + echo + "</html>", 503)}) {
            answerWith({failure});
            const RewriteError error = thrownBy([&] { rewriter(backend)->send("s", "u", 100, "low"); });
            expectNoSecret(error.message());
            expectNoSecret(error.description());
            EXPECT_NE(error.message().find("[已隐去]"), std::string::npos) << error.message();
        }
    }
    expectNoSecret(logText());
}

TEST_F(RewriterTest, ARequestKeepsTheBackendItStartedWith) {
    const std::string key = secret(proxy());
    StandInReply slow = reply(json{{"error", {{"message", "rejected " + key}}}}.dump(), 401);
    slow.delay = 300ms;
    answerWith({slow});
    auto subject = rewriter(proxy());
    auto sending = std::async(std::launch::async, [&] { return thrownBy([&] { subject->send("s", "u", 10, "low"); }); });
    while (server.requests().empty()) std::this_thread::sleep_for(5ms);
    subject->setBackend(AnthropicBackend{anthropicKey});
    const RewriteError error = sending.get();
    EXPECT_EQ(error.message(), "rejected [已隐去]");
    EXPECT_EQ(server.requests()[0].header("authorization"), "Bearer " + key);
}

TEST_F(RewriterTest, SendsRunInParallelOnFourConnections) {
    StandInReply slow = reply(messagesReply("好"));
    slow.delay = 100ms;
    answerWith({slow});
    auto subject = rewriter(proxy());
    std::vector<std::future<std::string>> sends;
    for (int i = 0; i < 8; ++i)
        sends.push_back(std::async(std::launch::async, [&] { return subject->send("s", "u", 10, "low").text; }));
    for (auto& send : sends) EXPECT_EQ(send.get(), "好");
    EXPECT_EQ(server.maxInFlight(), 4u);
}

TEST(RewriterCancellation, StopEndsTheExchangeWithoutRetry) {
    std::stop_source stop;
    auto session = std::make_shared<testing::ScriptedHTTPSession>([&](const HTTPRequest&) {
        stop.request_stop(); // the caller gives up while the service answers
        return HTTPResponse{503, "busy"};
    });
    Rewriter subject(ProxyBackend{*URL::parse("https://relay.example.com"), proxyToken}, RewriteModel::haiku, session);
    EXPECT_THROW(subject.send("s", "u", 10, "low", stop.get_token()), CancellationError);
    EXPECT_EQ(session->requests().size(), 1u);
}

// ---- Clean-up jobs

TEST_F(RewriterTest, NothingToRewriteMakesNoRequest) {
    const RewriteResult result = rewriter(proxy())->rewrite("s", "u", "，。 ！？\n", true, {""}, std::nullopt);
    EXPECT_EQ(result, (RewriteResult{"", RewriteResult::Outcome::skipped, 0, 0, 0, 0}));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(RewriterTest, ReplyBudgetAndEffortGrowWithTheSource) {
    auto subject = rewriter(proxy());
    const std::string shortSource(100, 'a');
    answerWith({reply(messagesReply(shortSource))});
    subject->rewrite("s", "u", shortSource, true, {}, std::nullopt);
    answerWith({reply(messagesReply(""))});
    subject->rewrite("s", "u", std::string(20000, 'a'), false, {}, std::nullopt);
    subject->rewrite("s", "u", std::string(42667, 'a'), false, {}, std::nullopt);
    subject->rewrite("s", "u", std::string(5000, 'a'), false, {}, std::nullopt);

    const auto sent = bodies();
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0]["max_tokens"], 8192);
    EXPECT_EQ(sent[0]["output_config"]["effort"], "low");
    EXPECT_EQ(sent[1]["max_tokens"], 30000);
    EXPECT_EQ(sent[1]["output_config"]["effort"], "medium");
    EXPECT_EQ(sent[2]["max_tokens"], 64000);
    EXPECT_EQ(sent[3]["max_tokens"], 16000);
}

TEST_F(RewriterTest, UnguardedReplyIsTakenAsItIs) {
    answerWith({reply(messagesReply("", 8, 0, 0))});
    const RewriteResult result = rewriter(proxy())->rewrite("s", "u", "把这段改正式一点", false, {""}, std::nullopt);
    EXPECT_EQ(result.text, "");
    EXPECT_EQ(result.outcome, RewriteResult::Outcome::ok);
    EXPECT_EQ(result.inputTokens, 8);
    EXPECT_EQ(server.requests().size(), 1u);
}

// A reply far past what its budget can produce is a failed clean-up, read no further than its cap and
// not asked for again; a long honest reply still fits.
TEST_F(RewriterTest, AReplyPastItsBudgetIsAFailureAndIsNotReadWhole) {
    const std::string honest(150'000, 'a');
    answerWith({reply(messagesReply(honest))});
    EXPECT_EQ(rewriter(proxy())->rewrite("s", "u", "把这段改正式一点", false, {}, std::nullopt).text, honest);

    answerWith({reply(messagesReply(std::string(50'000'000, 'a')))});
    for (const bool guarded : {false, true}) {
        const auto before = server.requests().size();
        const RewriteError error =
            thrownBy([&] { rewriter(proxy())->rewrite("s", "u", "今天开会", guarded, {}, std::nullopt); });
        EXPECT_EQ(error.kind(), RewriteError::Kind::http) << guarded;
        EXPECT_EQ(server.requests().size(), before + 1) << "asked once, guarded " << guarded;
    }
    EXPECT_LT(Rewriter::replyCap(64000), 1'000'000u) << "the largest budget's cap stays under a megabyte";
}

TEST_F(RewriterTest, GuardedReplyThatEchoesTheTagsIsAskedForAgainWithTheSameMessage) {
    const std::string source = "今天下午三点开会";
    answerWith({reply(messagesReply("<transcript>今天下午三点开会</transcript>", 10, 4, 3)),
                reply(messagesReply("今天下午三点开会。", 12, 6, 5))});
    const RewriteResult result =
        rewriter(proxy())->rewrite("s", "第一条消息", source, true, {""}, std::string("不带上下文的消息"));
    EXPECT_EQ(result.text, "今天下午三点开会。");
    EXPECT_EQ(result.outcome, RewriteResult::Outcome::retried);
    EXPECT_EQ(result.inputTokens, 22);
    EXPECT_EQ(result.cachedTokens, 10);
    EXPECT_EQ(result.outputTokens, 8);
    const auto sent = bodies();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1]["messages"][0]["content"], "第一条消息");
    EXPECT_EQ(sent[1]["output_config"]["effort"], "medium");
}

TEST_F(RewriterTest, AnEmptyReplyIsAskedForAgainAndNeverReplacesTheDictation) {
    answerWith({reply(messagesReply("")), reply(messagesReply("今天开会。"))});
    RewriteResult result = rewriter(proxy())->rewrite("s", "u", "今天开会", true, {}, std::nullopt);
    EXPECT_EQ(result.text, "今天开会。");
    EXPECT_EQ(result.outcome, RewriteResult::Outcome::retried);

    answerWith({reply(messagesReply(" \n "))});
    result = rewriter(proxy())->rewrite("s", "u", "今天开会", true, {}, std::nullopt);
    EXPECT_EQ(result.text, "今天开会");
    EXPECT_EQ(result.outcome, RewriteResult::Outcome::fallback);
}

TEST_F(RewriterTest, DriftedReplyIsAskedForAgainWithoutTheContextAndFallsBackOnTheSource) {
    const std::string source = "<|zh|>。今天下午三点开会";
    const std::string drifted = "The quarterly budget review moved to Friday afternoon instead";
    ASSERT_TRUE(RewriteGuard::drifted(drifted, {source, ""}, {}));
    answerWith({reply(messagesReply(drifted))});
    const RewriteResult result =
        rewriter(proxy())->rewrite("s", "带上下文的消息", source, true, {"", "Kubernetes"}, std::string("不带上下文的消息"));
    EXPECT_EQ(result.text, source); // exactly as passed in
    EXPECT_EQ(result.outcome, RewriteResult::Outcome::fallback);
    EXPECT_EQ(result.inputTokens, 20);
    const auto sent = bodies();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0]["messages"][0]["content"], "带上下文的消息");
    EXPECT_EQ(sent[1]["messages"][0]["content"], "不带上下文的消息");
}

TEST_F(RewriterTest, WordsOfTheSecondTranscriptAndTheDictionaryAreNoDrift) {
    const std::string answer = "deploy the Kubernetes cluster tonight please";
    answerWith({reply(messagesReply(answer))});
    const RewriteResult result = rewriter(proxy())->rewrite("s", "u", "今晚把集群部署好然后告诉我结果", true,
                                                            {"deploy the cluster tonight please", "Kubernetes"}, std::nullopt);
    EXPECT_EQ(result.outcome, RewriteResult::Outcome::ok);
    EXPECT_EQ(server.requests().size(), 1u);
}

// ---- Warm-up

TEST(RewriterPrewarm, OpensTheServiceAndIgnoresFailures) {
    auto session = std::make_shared<testing::ScriptedHTTPSession>([](const HTTPRequest&) {
        throw HTTPError(HTTPError::Kind::failed, "Could not connect");
        return HTTPResponse{};
    });
    Rewriter subject(std::nullopt, RewriteModel::haiku, session);
    subject.retryDelay = 0;
    subject.prewarm("清理提示");
    EXPECT_TRUE(session->requests().empty());

    subject.setBackend(*OpenAICompatible::make(LLMVendor::custom, "https://llm.example.com/v1", vendorKey, "m"));
    subject.prewarm("清理提示");
    ASSERT_EQ(session->requests().size(), 1u);
    const HTTPRequest models = session->requests()[0];
    EXPECT_EQ(models.method, "GET");
    EXPECT_EQ(models.url, "https://llm.example.com/v1/models");
    EXPECT_EQ(models.timeout, 10s);
    EXPECT_EQ(models.headers, (std::vector<std::pair<std::string, std::string>>{
                                  {"Authorization", std::string("Bearer ") + vendorKey}}));

    subject.setBackend(AnthropicBackend{anthropicKey});
    subject.prewarm("清理提示");
    ASSERT_EQ(session->requests().size(), 3u); // the network failure was retried once
    const json body = json::parse(session->requests()[1].body);
    EXPECT_EQ(body["max_tokens"], 0);
    EXPECT_EQ(body["messages"][0]["content"], "预热");
    EXPECT_EQ(body["system"][0]["text"], "清理提示");
    EXPECT_EQ(body["system"][0]["cache_control"]["type"], "ephemeral");
    EXPECT_EQ(body["output_config"]["effort"], "low");
}

} // namespace
} // namespace tarvish
