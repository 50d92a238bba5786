/*
 * Builds the requests of the browser sign-in and reads what comes back, without keeping anything
 * between calls. The caller makes a verifier and a state, opens authURL() with the verifier's
 * challenge, and passes the browser's request line to callback(). The code found there goes with
 * the same verifier into exchangeRequest(), and key() reads the reply. The readers return nothing
 * when a member they need is missing.
 */
#include "TarvishCore/Rewrite/OpenRouterAuth.h"

#include "TarvishCore/Pairing/LinkCrypto.h"
#include "TarvishCore/Support/Base64.h"
#include "TarvishCore/Support/JSONMembers.h"
#include "TarvishCore/Support/URLComponents.h"

#include <cmath>
#include <map>
#include <vector>

namespace tarvish::OpenRouterAuth {

namespace {

// "remaining" or "limit": a number, a fraction cut off.
std::optional<std::int64_t> count(const nlohmann::json& object, std::string_view key) {
    const auto value = JSONMembers::number(object, key);
    // Converting a double outside the range of int64 is undefined behaviour, so such values are
    // refused before the cast. The bound lies just under 2^63, about 9.22e18, and infinities and
    // NaN fail the finite test.
    if (!value || !std::isfinite(*value) || std::fabs(*value) >= 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(*value);
}

std::vector<std::string_view> blankSeparatedPieces(std::string_view line) {
    std::vector<std::string_view> pieces;
    while (!line.empty()) {
        // Without a further blank, find() gives npos and the minimum turns it into the rest of the
        // line. A run of blanks yields no empty pieces: "GET  /callback" gives "GET" and
        // "/callback".
        const std::size_t blank = std::min(line.find(' '), line.size());
        if (blank > 0) pieces.push_back(line.substr(0, blank));
        line.remove_prefix(std::min(blank + 1, line.size()));
    }
    return pieces;
}

} // namespace

// The sign-in flow also uses a value made here as its state, which only has to be impossible to
// guess.
std::string makeVerifier() { return Base64::encodeURLSafe(LinkCrypto::randomBytes(32)); }

std::string challenge(std::string_view verifier) { return Base64::encodeURLSafe(LinkCrypto::sha256(verifier)); }

std::string authURL(const std::string& callback, const std::string& challenge, const std::string& state) {
    URLComponents components = *URLComponents::parse(authPage);
    components.setQueryItems({{"callback_url", callback},
                              {"code_challenge", challenge},
                              {"code_challenge_method", "S256"},
                              {"key_label", "Corvane"},
                              {"state", state}});
    return *components.string();
}

CallbackResult callback(std::string_view requestLine, const std::string& expectedState) {
    const auto pieces = blankSeparatedPieces(requestLine);
    if (pieces.size() < 2 || pieces[0] != "GET") return CallbackResult::ignore();
    // A request line normally carries only path and query, so a scheme and host are put in front
    // to make it parse as an address. They serve no other purpose.
    const auto components = URLComponents::parse("http://localhost" + std::string(pieces[1]));
    if (!components || components->path != "/callback") return CallbackResult::ignore();
    std::map<std::string, std::string> items;
    // The first of several parameters with the same name counts, as try_emplace leaves an existing
    // entry alone. A parameter without a value reads as empty text.
    for (const auto& item : components->queryItems()) items.try_emplace(item.name, item.value.value_or(""));
    const auto state = items.find("state");
    const bool ours = state != items.end() && state->second == expectedState;
    // The service may send its refusal without the state; one that carries another state is not ours.
    if (const auto error = items.find("error"); error != items.end() && (ours || state == items.end()))
        return CallbackResult::denied(error->second);
    if (!ours) return CallbackResult::ignore();
    const auto code = items.find("code");
    // A callback with the right state but no code ends nothing; the sign-in goes on waiting.
    if (code == items.end() || code->second.empty()) return CallbackResult::ignore();
    return CallbackResult::code(code->second);
}

HTTPRequest exchangeRequest(const std::string& code, const std::string& verifier) {
    HTTPRequest request;
    request.method = "POST";
    request.url = exchangeURL;
    request.timeout = std::chrono::seconds(30);
    request.headers = {{"Content-Type", "application/json"}};
    // The service hashes this verifier and compares it with the challenge from the browser's
    // address, so it must be the one that challenge was made from.
    request.body = nlohmann::json{{"code", code}, {"code_verifier", verifier}, {"code_challenge_method", "S256"}}.dump();
    return request;
}

std::optional<std::string> key(std::string_view reply) {
    const auto document = JSONMembers::parse(reply);
    if (!document) return std::nullopt;
    auto key = JSONMembers::string(*document, "key");
    if (!key || key->empty()) return std::nullopt;
    return key;
}

HTTPRequest keyInfoRequest(const std::string& key, const std::string& url) {
    HTTPRequest request;
    request.url = url;
    request.timeout = std::chrono::seconds(20);
    request.headers = {{"Authorization", "Bearer " + key}};
    return request;
}

std::optional<KeyInfo> keyInfo(std::string_view reply) {
    const auto document = JSONMembers::parse(reply);
    const nlohmann::json* data = document ? JSONMembers::object(*document, "data") : nullptr;
    const auto freeTier = data ? JSONMembers::boolean(*data, "is_free_tier") : std::nullopt;
    // The free-tier flag is the one member that must be there. The daily counts stay empty when
    // they are missing or not usable numbers.
    if (!freeTier) return std::nullopt;
    KeyInfo info{*freeTier, std::nullopt, std::nullopt};
    if (const nlohmann::json* daily = JSONMembers::object(*data, "free_model_daily_requests")) {
        info.freeRequestsLeft = count(*daily, "remaining");
        info.freeRequestsPerDay = count(*daily, "limit");
    }
    return info;
}

std::optional<double> balance(std::string_view reply) {
    const auto document = JSONMembers::parse(reply);
    const nlohmann::json* data = document ? JSONMembers::object(*document, "data") : nullptr;
    if (!data) return std::nullopt;
    const auto credits = JSONMembers::number(*data, "total_credits");
    const auto usage = JSONMembers::number(*data, "total_usage");
    // Both figures are needed, since one alone would give a wrong balance. Credits of 10 and a
    // usage of 2.5 give 7.5, and the result is negative when usage exceeds the credits.
    if (!credits || !usage) return std::nullopt;
    return *credits - *usage;
}

std::shared_ptr<HTTPSession> session() {
    // Initialising a function-local static is thread-safe, so callers on different threads get the
    // same session.
    static const std::shared_ptr<HTTPSession> shared = HTTPSession::make({});
    return shared;
}

} // namespace tarvish::OpenRouterAuth
