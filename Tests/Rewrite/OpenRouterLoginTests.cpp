// The sign-in flow end to end: a real loopback listener, a "browser" that requests the callback over
// TCP, and a loopback HTTPS stand-in of the routing service for the key exchange and key information.
#include "Support/InMemoryKeychain.h"
#include "Support/LogTail.h"
#include "Support/LoopbackBrowser.h"
#include "Support/LoopbackHTTPSServer.h"
#include "Support/ManualExecutor.h"
#include "Support/NoProxy.h"
#include "Support/RecordingURLOpener.h"
#include "Support/VirtualClock.h"
#include "TarvishCore/Rewrite/LLMPreset.h"
#include "TarvishCore/Rewrite/OpenRouterLogin.h"
#include "TarvishCore/Storage/Secrets.h"
#include "TarvishCore/Support/URLComponents.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>
#include <map>
#include <mutex>
#include <sys/socket.h>

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using Phase = OpenRouterLogin::Phase;
using testing::StandInReply;
using testing::StandInRequest;
namespace LoopbackBrowser = testing::LoopbackBrowser;

constexpr const char* issuedKey = "sk-or-v1-issued-7f3a9c-test";
constexpr const char* issuedCode = "auth-code-51d2e8-test";

// Stands in for the application that a sign-in reports to. It holds the settings by value and
// counts calls, so a test can tell one reload from two and not just see the end state. Assigning a
// fresh RecordingApp sets the counters back to zero.
class RecordingApp final : public OpenRouterLogin::App {
public:
    TarvishSettings settings() const override { return current; }
    // Counts a write even when the new settings equal the old ones, so a needless write would show
    // up in settingsWrites.
    void setSettings(const TarvishSettings& settings) override {
        current = settings;
        ++settingsWrites;
    }
    void reloadBackend() override { ++reloads; }
    void activate() override { ++activations; }

    TarvishSettings current;
    int settingsWrites = 0;
    int reloads = 0;
    int activations = 0;
};

class OpenRouterLoginTest : public ::testing::Test {
protected:
    // The in-memory keychain goes in before Secrets::load, so that the load reads from it, and the
    // session is put into services before the login is made from them. A test that changes
    // services afterwards has to make a new login.
    OpenRouterLoginTest() : service([this](const StandInRequest& request) { return answer(request); }, {"openrouter.ai"}) {
        testing::clearProxySettings();
        Keychain::setStoreForTesting(keychain);
        Secrets::load();
        app->current.provider = ProviderKind::openAICompatible;
        app->current.llmVendor = LLMVendor::openrouter;
        services.session = HTTPSession::make(service.trustingConfiguration());
        login = OpenRouterLogin::make(services);
        // The first test expects waiting as the first recorded phase, so subscribing must not
        // itself report the initial idle phase. The subscription belongs to this login: a test
        // that replaces login no longer gets entries in phases from the new one.
        subscription = login->observePhase([this](const Phase& phase) { phases.push_back(phase); });
    }

    // The login goes first, and the executor is then drained while the fixture's members still
    // exist, so work that was already queued has something to run against. Only after that is the
    // keychain override lifted and Secrets loaded again, which keeps one test's keys out of the
    // next.
    ~OpenRouterLoginTest() override {
        login.reset();
        main.runUntilIdle();
        Keychain::setStoreForTesting(nullptr);
        Secrets::load();
    }

    // Looks the route up by method and path joined with a space, such as "GET /api/v1/key". A
    // route without a reply gets 404 with an empty JSON object, which some tests rely on for key
    // information. The lock allows this to run on another thread while a test changes the table.
    StandInReply answer(const StandInRequest& request) {
        std::lock_guard lock(mutex);
        auto found = replies.find(request.method + " " + request.path);
        return found == replies.end() ? StandInReply{404, "{}"} : found->second;
    }

    // A second reply for the same route replaces the first, so a loop can change the answer per
    // case and a test can override answerTheKeyExchange.
    void reply(const std::string& route, StandInReply answer) {
        std::lock_guard lock(mutex);
        replies[route] = std::move(answer);
    }

    // Starts a sign-in and returns the query of the page the browser was sent to.
    std::map<std::string, std::string> startAndOpenBrowser() {
        // Compared with the count before the start, because some tests sign in several times with
        // one browser.
        const std::size_t before = browser.opened.size();
        login->start(app);
        main.runUntilIdle();
        EXPECT_EQ(browser.opened.size(), before + 1);
        // EXPECT_EQ does not leave the function, so this return keeps back() from being called on
        // an empty list.
        if (browser.opened.size() != before + 1) return {};
        const auto page = URLComponents::parse(browser.opened.back());
        std::map<std::string, std::string> query;
        // A name that occurs twice keeps its last value, and an item without a value becomes an
        // empty string.
        for (const auto& item : page->queryItems()) query[item.name] = item.value.value_or("");
        const auto callback = URLComponents::parse(query["callback_url"]);
        port = callback->port.value_or("");
        return query;
    }

    // The browser asks the listener for `target` while the main thread runs; returns the whole response.
    std::string browse(const std::string& target) {
        // The socket calls block, so they run on a second thread while this one pumps the main
        // executor that drives the sign-in. Doing both on one thread would leave the request
        // waiting for an answer that nobody is free to give.
        auto response = std::async(std::launch::async, [this, target] {
            const int socket = LoopbackBrowser::connect(port);
            // A word that no HTTP response starts with, so a closed listener shows clearly in a
            // failed comparison.
            if (socket < 0) return std::string("refused");
            if (!LoopbackBrowser::sendGet(socket, target)) ADD_FAILURE() << "request not sent";
            return LoopbackBrowser::readAll(socket);
        });
        main.runUntil([&] { return response.wait_for(0s) == std::future_status::ready; }, 10s);
        return response.get();
    }

    // Returns false if the phase has not come within ten seconds. Callers wrap it in ASSERT_TRUE,
    // so that later checks do not run against the wrong phase.
    bool waitForPhase(Phase::Kind kind) {
        return main.runUntil([&] { return login->phase().kind == kind; }, 10s);
    }

    bool listenerAccepts() const { return LoopbackBrowser::accepts(port); }

    void answerTheKeyExchange() {
        reply("POST /api/v1/auth/keys", {200, nlohmann::json{{"key", issuedKey}}.dump()});
    }

    testing::ManualExecutor main;
    testing::VirtualClock clock;
    testing::RecordingURLOpener browser;
    testing::LoopbackHTTPSServer service;
    std::shared_ptr<testing::InMemoryKeychain> keychain = std::make_shared<testing::InMemoryKeychain>();
    std::shared_ptr<RecordingApp> app = std::make_shared<RecordingApp>();
    // Has to stay below main, clock and browser, since members are built in declaration order and
    // this initialiser uses those three. The constructor adds the session, and two tests set
    // listen to a listener of their own.
    OpenRouterLogin::Services services{.main = main, .clock = clock, .browser = browser};
    std::shared_ptr<OpenRouterLogin> login;
    std::vector<Phase> phases;
    Observers<Phase>::Subscription subscription;
    // Port of the latest callback address, kept as text. It is empty until startAndOpenBrowser has
    // run, so browse and listenerAccepts make sense only after that.
    std::string port;
    // Guards replies, which answer reads and reply writes.
    std::mutex mutex;
    std::map<std::string, StandInReply> replies;
};

TEST_F(OpenRouterLoginTest, FreeAccountSignsInAndMovesToTheFreeModel) {
    testing::LogTail log;
    answerTheKeyExchange();
    // The 12 remaining requests must come back in the done message below.
    reply("GET /api/v1/key", {200, R"({"data":{"is_free_tier":true,"free_model_daily_requests":{"remaining":12,"limit":50}}})"});
    app->current.llmModel = "some/paid-model";

    auto query = startAndOpenBrowser();
    // Searching backwards from position 0 can match only at the start, so a result of 0 means the
    // text begins with this prefix. The same idiom is used throughout these tests.
    EXPECT_EQ(browser.opened.back().rfind("https://openrouter.ai/auth?callback_url=http://localhost:", 0), 0u);
    EXPECT_EQ(query["code_challenge_method"], "S256");
    EXPECT_EQ(query["key_label"], "Corvane");
    EXPECT_EQ(query["state"].size(), 43u);
    EXPECT_EQ(login->phase(), Phase::waiting());

    // The browser's icon request comes first and changes nothing.
    EXPECT_EQ(browse("/favicon.ico"), "HTTP/1.1 404 Not Found\r\nContent-Type: text/html; charset=utf-8\r\n"
                                      "Content-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(login->phase(), Phase::waiting());

    const std::string page = browse("/callback?code=" + std::string(issuedCode) + "&state=" + query["state"]);
    const std::string body = OpenRouterLogin::page("Corvane已连接 OpenRouter", "可以关掉这个页面，回到Corvane。");
    // Content-Length counts bytes, not characters. The page holds Chinese text, where one
    // character takes three UTF-8 bytes, and size() gives the byte count.
    EXPECT_EQ(page, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // Once the callback has been answered the listener has no more work, so its port must already
    // be closed.
    EXPECT_FALSE(listenerAccepts());

    ASSERT_TRUE(waitForPhase(Phase::Kind::done));
    EXPECT_EQ(login->phase(), Phase::done("已连接 · 免费账户，先用免费模型（今天还剩 12 次）"));
    // The sign-in passes through idle between waiting and exchanging, so an observer must not take
    // idle to mean that the sign-in is over.
    EXPECT_EQ(phases, (std::vector<Phase>{Phase::waiting(), Phase::idle(), Phase::exchanging(), login->phase()}));

    // The exchange proves the verifier behind the challenge the browser carried.
    const auto requests = service.requests();
    // An ASSERT, because the lines below index both entries. Their order matters too: the exchange
    // comes first, and the key it returns authorises the request for key information.
    ASSERT_EQ(requests.size(), 2u);
    const auto exchange = nlohmann::json::parse(requests[0].body);
    EXPECT_EQ(exchange["code"], issuedCode);
    // The browser carried only the challenge. Deriving it again from the verifier in the exchange
    // body shows that the two belong together.
    EXPECT_EQ(OpenRouterAuth::challenge(exchange["code_verifier"].get<std::string>()), query["code_challenge"]);
    // The state travels in the browser's address, so using the verifier for it would give away the
    // value that the challenge is meant to hide.
    EXPECT_NE(exchange["code_verifier"], query["state"]);
    EXPECT_EQ(requests[1].header("authorization"), std::string("Bearer ") + issuedKey);

    EXPECT_EQ(keychain->read(Secrets::service(), keychainAccount(LLMVendor::openrouter)), issuedKey);
    EXPECT_EQ(app->current.llmModel, LLMPreset::openRouterFreeModel);
    // The one write is the change from the paid model to the free one.
    EXPECT_EQ(app->settingsWrites, 1);
    EXPECT_EQ(app->reloads, 1);
    EXPECT_EQ(app->activations, 1);
    // Comparing the whole list also shows that the key, the code and the state are absent from the
    // log.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"openrouter sign-in: waiting for the browser (port " + port + ")",
                                                        "openrouter sign-in: connected (free tier: yes)"}));
}

// With no browser to open, the sign-in says so and shows the page to open by hand; the page opened by
// hand then completes it.
TEST_F(OpenRouterLoginTest, WithoutABrowserTheAddressIsShownAndTheSignInStillCompletes) {
    // The opener still records the page it was asked to open, which is where the helper and the
    // expected message get the address from.
    browser.noBrowser = true;
    answerTheKeyExchange();
    reply("GET /api/v1/key", {200, R"({"data":{"is_free_tier":false}})"});
    auto query = startAndOpenBrowser();
    EXPECT_EQ(login->phase(),
              Phase::waitingWithoutBrowser("没能打开浏览器。在这台电脑的浏览器里打开下面的地址，完成登录：", browser.opened.back()));
    browse("/callback?code=" + std::string(issuedCode) + "&state=" + query["state"]);
    ASSERT_TRUE(waitForPhase(Phase::Kind::done));
    EXPECT_EQ(keychain->read(Secrets::service(), keychainAccount(LLMVendor::openrouter)), issuedKey);
}

// The model is replaced only when the account is on the free tier, OpenRouter is the chosen vendor
// and the model is not already a free one. Failing key information does not fail the sign-in; it
// ends as a paid account's does. Without a remaining count the message says 50. With another
// vendor chosen the key is still stored, but neither the model nor the backend is touched.
TEST_F(OpenRouterLoginTest, WhatTheKeyInformationSaysDecidesModelAndMessage) {
    const struct {
        const char* name;
        StandInReply keyInfo;
        LLMVendor vendor;
        std::string model;
        std::string expectedModel;
        int expectedReloads;
        const char* expectedMessage;
    } cases[] = {
        {"paid account", {200, R"({"data":{"is_free_tier":false}})"}, LLMVendor::openrouter, "", "", 1, "已连接"},
        {"free model kept", {200, R"({"data":{"is_free_tier":true}})"}, LLMVendor::openrouter, "other/model:free",
         "other/model:free", 1, "已连接 · 免费账户，先用免费模型（今天还剩 50 次）"},
        {"empty model", {200, R"({"data":{"is_free_tier":true}})"}, LLMVendor::openrouter, "",
         LLMPreset::openRouterFreeModel, 1, "已连接 · 免费账户，先用免费模型（今天还剩 50 次）"},
        {"key information fails", {500, "{}"}, LLMVendor::openrouter, "paid/model", "paid/model", 1, "已连接"},
        {"another vendor", {200, R"({"data":{"is_free_tier":true}})"}, LLMVendor::deepseek, "deepseek-chat",
         "deepseek-chat", 0, "已连接 · 免费账户，先用免费模型（今天还剩 50 次）"},
    };
    answerTheKeyExchange();
    // One login serves all the cases, so the loop also shows that a finished sign-in can be
    // followed by another.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reply("GET /api/v1/key", c.keyInfo);
        *app = RecordingApp{};
        // The reset above put the settings back to their defaults along with the counters, so the
        // vendor has to be chosen again.
        app->current.llmVendor = c.vendor;
        app->current.llmModel = c.model;
        // The key from the previous case would otherwise satisfy the keychain check below even if
        // this case stored nothing.
        keychain->remove(Secrets::service(), keychainAccount(LLMVendor::openrouter));
        auto query = startAndOpenBrowser();
        browse("/callback?code=c&state=" + query["state"]);
        // The previous case also ended in done, but startAndOpenBrowser has started a new sign-in
        // since, so this waits for the new result.
        ASSERT_TRUE(waitForPhase(Phase::Kind::done));
        EXPECT_EQ(login->phase().message, c.expectedMessage);
        EXPECT_EQ(app->current.llmModel, c.expectedModel);
        EXPECT_EQ(app->reloads, c.expectedReloads);
        EXPECT_EQ(keychain->read(Secrets::service(), keychainAccount(LLMVendor::openrouter)), issuedKey);
    }
}

// A reply counts as a success only if it yields a key that is not empty. A 200 with an empty key
// or with HTML fails just as a 403 does, and the message carries the HTTP status in each case.
TEST_F(OpenRouterLoginTest, AFailedExchangeStoresNothing) {
    const struct {
        const char* name;
        StandInReply exchange;
        const char* expectedMessage;
    } cases[] = {
        {"refused", {403, R"({"error":"bad code"})"}, "连接 OpenRouter 失败（403），请重试"},
        {"no key", {200, R"({"key":""})"}, "连接 OpenRouter 失败（200），请重试"},
        {"not JSON", {200, "<html>"}, "连接 OpenRouter 失败（200），请重试"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reply("POST /api/v1/auth/keys", c.exchange);
        auto query = startAndOpenBrowser();
        browse("/callback?code=c&state=" + query["state"]);
        ASSERT_TRUE(waitForPhase(Phase::Kind::failed));
        EXPECT_EQ(login->phase().message, c.expectedMessage);
    }
    EXPECT_EQ(keychain->read(Secrets::service(), keychainAccount(LLMVendor::openrouter)), std::nullopt);
    // The counters never go below zero, so a sum of zero means that each of them is zero.
    EXPECT_EQ(app->reloads + app->activations, 0);
}

TEST_F(OpenRouterLoginTest, AnUnreachableServiceIsReportedWithItsReason) {
    HTTPSession::Configuration unreachable = service.trustingConfiguration();
    // Sends connections meant for the service to port 1 on this machine, where nothing is expected
    // to listen. The failure then comes from the connection itself and there is no HTTP status to
    // report.
    unreachable.connectTo = {{"openrouter.ai:443", "127.0.0.1:1"}};
    services.session = HTTPSession::make(unreachable);
    login = OpenRouterLogin::make(services);
    auto query = startAndOpenBrowser();
    browse("/callback?code=c&state=" + query["state"]);
    ASSERT_TRUE(waitForPhase(Phase::Kind::failed));
    EXPECT_EQ(login->phase().message.rfind("连接 OpenRouter 失败：", 0), 0u) << login->phase().message;
    // The reason comes from the network layer and its wording can differ, so the test asks only
    // that something follows the prefix.
    EXPECT_GT(login->phase().message.size(), std::string("连接 OpenRouter 失败：").size());
    EXPECT_EQ(keychain->read(Secrets::service(), keychainAccount(LLMVendor::openrouter)), std::nullopt);
}

// The key is stored before anything else is done with it. If that write fails, the sign-in ends as
// failed although the exchange went well, and the app is left as it was.
TEST_F(OpenRouterLoginTest, AKeyTheKeychainDidNotTakeIsAFailure) {
    answerTheKeyExchange();
    reply("GET /api/v1/key", {200, R"({"data":{"is_free_tier":false}})"});
    keychain->failWrites(-25308);
    auto query = startAndOpenBrowser();
    browse("/callback?code=c&state=" + query["state"]);
    ASSERT_TRUE(waitForPhase(Phase::Kind::failed));
    EXPECT_EQ(login->phase().message.rfind("无法保存 OpenRouter 密钥：", 0), 0u) << login->phase().message;
    EXPECT_EQ(app->reloads + app->activations + app->settingsWrites, 0);
    EXPECT_EQ(service.requests().size(), 1u); // no key information asked for
}

TEST_F(OpenRouterLoginTest, OnlyThisSignInsStateIsTakenAndAnotherSignInsErrorCannotCancelIt) {
    testing::LogTail log;
    auto query = startAndOpenBrowser();
    // Each target has one thing wrong: a forged state, no state, an empty code, an error with a
    // forged state, and a wrong path with the right state. That each one gets a 404 also shows
    // that the listener survived the one before it.
    for (const std::string& target : std::vector<std::string>{"/callback?code=c&state=forged", "/callback?code=c", "/callback?code=&state=" + query["state"],
                                     "/callback?error=access_denied&state=forged",
                                     "/other?error=x&state=" + query["state"]})
        EXPECT_EQ(browse(target).rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << target;
    EXPECT_EQ(login->phase(), Phase::waiting());
    EXPECT_TRUE(service.requests().empty());

    // The service's own refusal carries the state and ends the sign-in; its text reaches the log only
    // as an error code.
    const std::string page = browse("/callback?error=access%0Adenied%20forged&state=" + query["state"]);
    EXPECT_NE(page.find(OpenRouterLogin::page("已取消授权", "可以关掉这个页面。")), std::string::npos);
    EXPECT_EQ(login->phase(), Phase::failed("你在 OpenRouter 上取消了授权"));
    EXPECT_FALSE(listenerAccepts());
    const auto messages = log.messages();
    // The error in the callback decodes to text with a line break in it. Copied as it stands, it
    // would put a second, made-up line into the log.
    EXPECT_EQ(messages.back(), "openrouter sign-in: declined (unrecognised reason)");
    for (const auto& message : messages) EXPECT_EQ(message.find(query["state"]), std::string::npos) << message;
}

// A refusal is turned away when its state is wrong, as the test above shows, but accepted when it
// has none. A code without a state is never accepted.
TEST_F(OpenRouterLoginTest, ARefusalWithoutAStateEndsTheSignIn) {
    startAndOpenBrowser();
    EXPECT_EQ(browse("/callback?error=access_denied").rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    EXPECT_EQ(login->phase(), Phase::failed("你在 OpenRouter 上取消了授权"));
    EXPECT_FALSE(listenerAccepts());
}

// A listener that stops after it started is the failed phase, not a sign-in waiting for ever.
TEST_F(OpenRouterLoginTest, AListenerThatFailsWhileWaitingFailsTheSignIn) {
    // Opens no socket. It passes the failure handler out through a shared pointer, because the
    // login owns the listener and the test needs to call the handler later.
    struct StoppingListener final : NetworkListener {
        explicit StoppingListener(std::shared_ptr<FailureHandler> failed) : failed(std::move(failed)) {}
        // The callback address needs some port number, but no connection to it is made.
        std::uint16_t port() const override { return 40123; }
        void start(Executor&, ConnectionHandler, FailureHandler handler) override { *failed = std::move(handler); }
        void cancel() override {}
        std::shared_ptr<FailureHandler> failed;
    };
    testing::LogTail log;
    const auto failed = std::make_shared<NetworkListener::FailureHandler>();
    services.listen = [failed] { return std::make_unique<StoppingListener>(failed); };
    login = OpenRouterLogin::make(services);
    login->start(app);
    main.runUntilIdle();
    ASSERT_EQ(login->phase(), Phase::waiting());
    // Shows that start ran and left a handler behind before the next line calls it.
    ASSERT_TRUE(*failed);
    (*failed)(NetworkError("Too many open files"));
    EXPECT_EQ(login->phase(), Phase::failed("无法开始登录：Too many open files"));
    EXPECT_EQ(log.messages().back(), "openrouter sign-in: listener failed (Too many open files)");
    // The time-out must go with the failed sign-in, or it could still fire later.
    EXPECT_EQ(clock.activeTimers(), 0u);
}

// A local caller that connects and sends nothing is dropped once the read deadline passes.
TEST_F(OpenRouterLoginTest, AConnectionThatSendsNothingIsDroppedAfterADeadline) {
    startAndOpenBrowser();
    const int socket = LoopbackBrowser::connect(port);
    ASSERT_GE(socket, 0);
    const timeval patience{15, 0}; // a connection that is never dropped fails the test, not hangs it
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    auto dropped = std::async(std::launch::async, [socket] { return LoopbackBrowser::readAll(socket); });
    // The condition is never true, so this pumps the executor for the full 200 ms. The read
    // deadline has to be running before the clock is moved, or the advance would pass it by.
    main.runUntil([] { return false; }, 200ms); // the connection is taken in and waits for its request
    EXPECT_NE(dropped.wait_for(0s), std::future_status::ready);
    clock.advance(OpenRouterLogin::requestDeadline);
    EXPECT_TRUE(main.runUntil([&] { return dropped.wait_for(0s) == std::future_status::ready; }, 10s));
    // The connection is closed without even a 404, and the sign-in goes on waiting for a real
    // callback.
    EXPECT_EQ(dropped.get(), "");
    EXPECT_EQ(login->phase(), Phase::waiting());
}

TEST_F(OpenRouterLoginTest, ACallbackAfterTheFirstIsTurnedAway) {
    answerTheKeyExchange();
    auto query = startAndOpenBrowser();
    // A second tab connects before the first callback and sends the same callback after it.
    const int early = LoopbackBrowser::connect(port);
    ASSERT_GE(early, 0);
    // Gives the listener time to take in the early connection. If it were still pending when the
    // first callback closes the listener, it would not get the 404 that is expected below.
    main.runUntil([] { return false; }, 100ms);
    browse("/callback?code=c&state=" + query["state"]);
    auto second = std::async(std::launch::async, [&] {
        if (!LoopbackBrowser::sendGet(early, "/callback?code=c&state=" + query["state"])) ADD_FAILURE();
        return LoopbackBrowser::readAll(early);
    });
    main.runUntil([&] { return second.wait_for(0s) == std::future_status::ready; }, 10s);
    EXPECT_EQ(second.get().rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
    ASSERT_TRUE(waitForPhase(Phase::Kind::done));
    const auto requests = service.requests();
    // The same code must not be exchanged twice, even though both callbacks carried the right
    // state.
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const StandInRequest& r) { return r.method == "POST"; }), 1);
}

TEST_F(OpenRouterLoginTest, NoCallbackWithinTheCodeLifetimeTimesOut) {
    auto query = startAndOpenBrowser();
    // The limit is 600 seconds: at 599 the sign-in is still waiting, and one second more ends it.
    clock.advance(599s);
    main.runUntilIdle();
    EXPECT_EQ(login->phase(), Phase::waiting());
    clock.advance(1s);
    main.runUntilIdle();
    EXPECT_EQ(login->phase(), Phase::failed("登录超时，请重试"));
    EXPECT_FALSE(listenerAccepts());
    EXPECT_EQ(clock.activeTimers(), 0u);
}

TEST_F(OpenRouterLoginTest, CancelEndsOnlyAWaitingSignIn) {
    startAndOpenBrowser();
    login->cancel();
    // Cancel takes effect at once; the executor is not run between the call and this check.
    EXPECT_EQ(login->phase(), Phase::idle());
    EXPECT_FALSE(listenerAccepts());
    EXPECT_EQ(clock.activeTimers(), 0u);

    // While the key is being exchanged, cancel changes nothing and the exchange ends as it would.
    answerTheKeyExchange();
    // The 200 ms delay holds the exchange open, so that the phase can still be seen as exchanging
    // after the browser has its page.
    reply("POST /api/v1/auth/keys", {200, nlohmann::json{{"key", issuedKey}}.dump(), "application/json", {}, 200ms});
    auto query = startAndOpenBrowser();
    browse("/callback?code=c&state=" + query["state"]);
    EXPECT_EQ(login->phase(), Phase::exchanging());
    login->cancel();
    EXPECT_EQ(login->phase(), Phase::exchanging());
    ASSERT_TRUE(waitForPhase(Phase::Kind::done));
    // No reply is set for the key information, so it gets a 404 and the message says nothing about
    // the kind of account.
    EXPECT_EQ(login->phase(), Phase::done("已连接"));
}

TEST_F(OpenRouterLoginTest, StartingAgainReplacesTheListenerAndItsTimeOut) {
    auto first = startAndOpenBrowser();
    // Saved here because the next start overwrites port.
    const std::string firstPort = port;
    auto second = startAndOpenBrowser();
    EXPECT_NE(first["state"], second["state"]);
    // One timer, not two: a time-out left over from the first sign-in could end the second one
    // early.
    EXPECT_EQ(clock.activeTimers(), 1u);
    EXPECT_FALSE(LoopbackBrowser::accepts(firstPort));
    EXPECT_TRUE(listenerAccepts());
    // The first flow's state is not this flow's.
    EXPECT_EQ(browse("/callback?code=c&state=" + first["state"]).rfind("HTTP/1.1 404", 0), 0u);
    EXPECT_EQ(login->phase(), Phase::waiting());
}

TEST_F(OpenRouterLoginTest, AListenerThatCannotBeHadFailsTheStart) {
    // The return type is spelled out because a lambda that only throws would otherwise be deduced
    // to return void.
    services.listen = []() -> std::unique_ptr<NetworkListener> { throw NetworkError("Address already in use"); };
    login = OpenRouterLogin::make(services);
    // Started directly, since startAndOpenBrowser expects a page to be opened and here there is no
    // port to put into one.
    login->start(app);
    main.runUntilIdle();
    EXPECT_EQ(login->phase(), Phase::failed("无法开始登录：Address already in use"));
    EXPECT_TRUE(browser.opened.empty());
    EXPECT_EQ(clock.activeTimers(), 0u);
}

// The ampersand has to be escaped before the angle brackets; the other way round "<" would become
// "&lt;" and then "&amp;lt;". Quotes stay as they are, because both texts stand between tags and
// not inside an attribute.
TEST(OpenRouterLoginPage, EscapesEachSpecialCharacterOnce) {
    EXPECT_EQ(OpenRouterLogin::page("a & <b>", "\"x\" <&>"),
              "<!doctype html><html><head><meta charset=\"utf-8\"><title>Corvane</title></head>\n"
              "<body style=\"font-family:-apple-system,system-ui,sans-serif;text-align:center;padding:80px 16px;color:#222\">\n"
              "<h2>a &amp; &lt;b&gt;</h2><p>\"x\" &lt;&amp;&gt;</p></body></html>");
}

} // namespace
} // namespace tarvish
