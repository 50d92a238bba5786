#pragma once

#include "TarvishCore/Platform/HTTPSession.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarvish {

// The routing service's browser sign-in with PKCE (S256): its addresses, the verifier and challenge,
// the callback request line, the code-for-key exchange, and the readers of the key-information and
// credit replies. Stateless; the sign-in flow holds the state.
namespace OpenRouterAuth {

inline constexpr const char* authPage = "https://openrouter.ai/auth";
inline constexpr const char* exchangeURL = "https://openrouter.ai/api/v1/auth/keys";
inline constexpr const char* keyInfoURL = "https://openrouter.ai/api/v1/key";
inline constexpr const char* creditsURL = "https://openrouter.ai/api/v1/credits";
inline constexpr const char* creditsPage = "https://openrouter.ai/settings/credits";

// The longest a sign-in waits for its callback.
inline constexpr std::chrono::seconds codeLifetime{600};

// What one request to the loopback listener means for the sign-in waiting on it.
struct CallbackResult {
    enum class Kind { code, denied, ignore };
    Kind kind = Kind::ignore;
    std::string text; // the authorisation code, or the service's error value

    static CallbackResult code(std::string code) { return {Kind::code, std::move(code)}; }
    static CallbackResult denied(std::string reason) { return {Kind::denied, std::move(reason)}; }
    static CallbackResult ignore() { return {}; }
    bool operator==(const CallbackResult&) const = default;
};

struct KeyInfo {
    bool freeTier = false;
    std::optional<std::int64_t> freeRequestsLeft;   // free-model requests left today
    std::optional<std::int64_t> freeRequestsPerDay; // the daily free-model allowance
    bool operator==(const KeyInfo&) const = default;
};

// 32 bytes of the system's secure random source as unpadded base64url: 43 characters.
std::string makeVerifier();
// Unpadded base64url of the verifier's SHA-256 digest.
std::string challenge(std::string_view verifier);
std::string authURL(const std::string& callback, const std::string& challenge, const std::string& state);

// Classifies the first line of a request to the loopback listener. Only a GET of "/callback" that
// carries `expectedState` counts: with a non-empty "code" it is `code`, with "error" it is `denied`.
// Anything else, an "error" without this sign-in's state included, is `ignore`, so that no other page
// can end a sign-in.
CallbackResult callback(std::string_view requestLine, const std::string& expectedState);

HTTPRequest exchangeRequest(const std::string& code, const std::string& verifier);
// The new key of an exchange reply; nothing for an empty or missing one.
std::optional<std::string> key(std::string_view reply);

// The authorised GET of `url` (keyInfoURL or creditsURL).
HTTPRequest keyInfoRequest(const std::string& key, const std::string& url);
std::optional<KeyInfo> keyInfo(std::string_view reply);
// The credit left: total credits minus total usage.
std::optional<double> balance(std::string_view reply);

// The process-wide session of these requests (no cookies, no cache, no redirects), made on first use.
std::shared_ptr<HTTPSession> session();

} // namespace OpenRouterAuth

} // namespace tarvish
