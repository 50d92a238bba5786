/*
 * Follows a sign-in to OpenRouter with PKCE through its steps without a network. A fresh verifier
 * gives a challenge, which goes out in the authorisation address with a state; the request line
 * that comes back to the local callback is checked against that state and yields a code; code and
 * verifier are then exchanged for a key. Further tests read the replies about that key and its
 * credits. The functions shown take text and give text, requests or results, so the caller must
 * keep the verifier and state between steps.
 */
#include "TarvishCore/Rewrite/OpenRouterAuth.h"
#include "TarvishCore/Support/URLComponents.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace tarvish {
namespace {

using OpenRouterAuth::CallbackResult;
using OpenRouterAuth::KeyInfo;

// 43 characters is what 32 bytes take in base64url without padding: 256 bits at 6 bits a
// character, rounded up.
TEST(OpenRouterAuth, VerifiersAre43FreshURLSafeCharacters) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string verifier = OpenRouterAuth::makeVerifier();
        EXPECT_EQ(verifier.size(), 43u);
        EXPECT_EQ(verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos)
            << verifier;
        seen.insert(verifier);
    }
    // The set drops duplicates, so 200 entries mean that no verifier was repeated.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(OpenRouterAuth, ChallengeIsTheS256OfTheRFCExample) {
    // The challenge is the SHA-256 of the verifier's characters, not of the bytes they encode, in
    // base64url without "=".
    EXPECT_EQ(OpenRouterAuth::challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
}

TEST(OpenRouterAuth, AuthorisationAddressCarriesTheFiveItemsInOrder) {
    const std::string url = OpenRouterAuth::authURL("http://localhost:40123/callback", "CH-al_1", "ST-4te");
    // The callback address stands unescaped, as ":" and "/" may appear in a query. Its own "&" or
    // "?" is not tried here.
    EXPECT_EQ(url, "https://openrouter.ai/auth?callback_url=http://localhost:40123/callback&code_challenge=CH-al_1"
                   "&code_challenge_method=S256&key_label=Corvane&state=ST-4te");
    const auto items = URLComponents::parse(url)->queryItems();
    // Stops the test before items[0] is read from a list that may be empty.
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0].value, "http://localhost:40123/callback");
}

TEST(OpenRouterAuth, CallbackRequestLinesAreClassified) {
    const std::string state = "s1";
    // The line is split at runs of spaces; the method and path must match exactly, and the version
    // may be missing or odd. In "code=a b&state=s1" the target ends at "a", so the state is lost
    // and the line ignored. Values are percent-decoded ("a%2Fb" gives "a/b") and the first of a
    // repeated name counts: state s1 then s2 passes, s2 then s1 does not. A code needs a matching
    // state, and an error wins over a code beside it.
    const struct {
        const char* line;
        CallbackResult expected;
    } cases[] = {
        {"GET /callback?code=abc&state=s1 HTTP/1.1", CallbackResult::code("abc")},
        {"GET   /callback?state=s1&code=abc   HTTP/1.1", CallbackResult::code("abc")},
        {"GET /callback?code=a%2Fb&state=s1", CallbackResult::code("a/b")},
        {"GET /callback?code=first&code=second&state=s1 HTTP/1.1", CallbackResult::code("first")},
        {"POST /callback?code=abc&state=s1 HTTP/1.1", CallbackResult::ignore()},
        {"get /callback?code=abc&state=s1 HTTP/1.1", CallbackResult::ignore()},
        {"GET /favicon.ico HTTP/1.1", CallbackResult::ignore()},
        {"GET /callback/x?code=abc&state=s1 HTTP/1.1", CallbackResult::ignore()},
        {"GET http://evil.example/callback?code=abc&state=s1 HTTP/1.1", CallbackResult::ignore()},
        {"GET /callback?code=&state=s1 HTTP/1.1", CallbackResult::ignore()},
        {"GET /callback?code=abc HTTP/1.1", CallbackResult::ignore()},
        {"GET /callback?code=abc&state=s2 HTTP/1.1", CallbackResult::ignore()},
        {"GET /callback?code=abc&state=S1 HTTP/1.1", CallbackResult::ignore()},
        {"GET /callback?code=abc&state=s1&state=s2 HTTP/1.1", CallbackResult::code("abc")},
        {"GET /callback?code=abc&state=s2&state=s1 HTTP/1.1", CallbackResult::ignore()},
        {"GET /callback?code=abc&state=s1 中", CallbackResult::code("abc")},
        {"GET /callback?code=a b&state=s1", CallbackResult::ignore()},
        {"GET", CallbackResult::ignore()},
        {"", CallbackResult::ignore()},
        // The service's refusal ends the sign-in with this sign-in's state or with none (the service
        // may leave it out); another sign-in's state is not this one's.
        {"GET /callback?error=access_denied&state=s1 HTTP/1.1", CallbackResult::denied("access_denied")},
        {"GET /callback?code=abc&error=x&state=s1 HTTP/1.1", CallbackResult::denied("x")},
        {"GET /callback?error=access_denied HTTP/1.1", CallbackResult::denied("access_denied")},
        {"GET /callback?error=access_denied&state=forged HTTP/1.1", CallbackResult::ignore()},
        {"GET /callback?code=abc&error=x&state=forged HTTP/1.1", CallbackResult::ignore()},
    };
    for (const auto& c : cases) EXPECT_EQ(OpenRouterAuth::callback(c.line, state), c.expected) << c.line;
}

TEST(OpenRouterAuth, ExchangeRequestPostsCodeAndVerifier) {
    const HTTPRequest request = OpenRouterAuth::exchangeRequest("the-code", "the-verifier");
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.url, "https://openrouter.ai/api/v1/auth/keys");
    EXPECT_EQ(request.timeout, std::chrono::seconds(30));
    // The whole list is compared, so an added header fails. There is no Authorization, since the
    // key is what this request is to obtain.
    EXPECT_EQ(request.headers, (std::vector<std::pair<std::string, std::string>>{{"Content-Type", "application/json"}}));
    // Compared as parsed JSON, so the order of members and the spacing of the body are free.
    EXPECT_EQ(nlohmann::json::parse(request.body),
              (nlohmann::json{{"code", "the-code"}, {"code_verifier", "the-verifier"}, {"code_challenge_method", "S256"}}));
}

TEST(OpenRouterAuth, KeyQueriesAreAuthorisedGets) {
    // The address is an argument, so one function serves both the key and the credits queries.
    const HTTPRequest request = OpenRouterAuth::keyInfoRequest("sk-or-1", OpenRouterAuth::creditsURL);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url, "https://openrouter.ai/api/v1/credits");
    EXPECT_EQ(request.timeout, std::chrono::seconds(20));
    EXPECT_EQ(request.headers, (std::vector<std::pair<std::string, std::string>>{{"Authorization", "Bearer sk-or-1"}}));
}

TEST(OpenRouterAuth, ReadsTheKeyOfAnExchangeReply) {
    EXPECT_EQ(OpenRouterAuth::key(R"({"key":"sk-or-v1-x","user_id":"u"})"), "sk-or-v1-x");
    // An empty key, a wrong type, a missing member and text that is not JSON all give no value;
    // none of them throws.
    for (const char* reply : {R"({"key":""})", R"({"key":5})", R"({})", R"([])", "not json", ""})
        EXPECT_EQ(OpenRouterAuth::key(reply), std::nullopt) << reply;
}

TEST(OpenRouterAuth, ReadsKeyInformation) {
    // Only is_free_tier is required, as a boolean inside "data". The daily counts are optional:
    // 37.9 remaining is cut to 37, not rounded to 38, and a count that is not a number is left
    // absent without losing the rest.
    EXPECT_EQ(OpenRouterAuth::keyInfo(R"({"data":{"is_free_tier":true}})"), (KeyInfo{true, std::nullopt, std::nullopt}));
    EXPECT_EQ(OpenRouterAuth::keyInfo(
                  R"({"data":{"is_free_tier":true,"free_model_daily_requests":{"remaining":37.9,"limit":50}}})"),
              (KeyInfo{true, 37, 50}));
    EXPECT_EQ(OpenRouterAuth::keyInfo(
                  R"({"data":{"is_free_tier":false,"free_model_daily_requests":{"remaining":"many"}}})"),
              (KeyInfo{false, std::nullopt, std::nullopt}));
    for (const char* reply : {R"({"data":{}})", R"({"data":{"is_free_tier":"yes"}})", R"({"is_free_tier":true})", "x"})
        EXPECT_EQ(OpenRouterAuth::keyInfo(reply), std::nullopt) << reply;
}

TEST(OpenRouterAuth, BalanceIsCreditsLessUsage) {
    // 10 - 3.5 = 6.5 is exact in binary, so plain equality will do. Usage that is missing is not
    // taken as zero, and a number written as a string is refused.
    EXPECT_EQ(OpenRouterAuth::balance(R"({"data":{"total_credits":10,"total_usage":3.5}})"), 6.5);
    EXPECT_EQ(OpenRouterAuth::balance(R"({"data":{"total_credits":10}})"), std::nullopt);
    EXPECT_EQ(OpenRouterAuth::balance(R"({"data":{"total_credits":"10","total_usage":0}})"), std::nullopt);
    EXPECT_EQ(OpenRouterAuth::balance("<html>"), std::nullopt);
}

} // namespace
} // namespace tarvish
