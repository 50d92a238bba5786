// The requests and replies of the rewriter's exchanges: the Anthropic messages dialect for the
// Anthropic service and its relays, and the chat-completions dialect for the other vendors.
#include "TarvishCore/Rewrite/Rewriter.h"

#include "TarvishCore/Rewrite/ChatCompletions.h"
#include "TarvishCore/Support/JSONMembers.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <algorithm>
#include <chrono>

namespace tarvish {

namespace {

using nlohmann::json;

constexpr const char* anthropicMessagesEndpoint = "https://api.anthropic.com/v1/messages";
// Sent with both branches that use the messages dialect, the direct service and the proxy, so the
// two stay on the same version of it.
constexpr const char* anthropicVersion = "2023-06-01";

// At most the first 200 bytes of a reply that is not the expected JSON, as text.
std::string rawStart(std::string_view data) {
    // The cut at 200 bytes can fall inside a multi-byte character, so the piece goes through
    // scalars and back instead of being used as raw bytes.
    return UnicodeText::utf8(UnicodeText::scalars(data.substr(0, std::min<std::size_t>(data.size(), 200))));
}

} // namespace

// Grows linearly with the token budget: 1000 tokens give 1000 * 12 + 32768 = 44768 bytes. A
// negative budget counts as 0 and leaves the envelope alone, which also keeps the cast to an
// unsigned type from wrapping.
std::size_t Rewriter::replyCap(std::int64_t maxTokens) {
    // A token is a few bytes of text, or up to a dozen once escaped in JSON; the rest is the envelope
    // (usage, ids, an error's body).
    constexpr std::size_t bytesPerToken = 12;
    constexpr std::size_t envelope = 32 * 1024;
    return static_cast<std::size_t>(std::max<std::int64_t>(maxTokens, 0)) * bytesPerToken + envelope;
}

// Relies on makeRequest setting the limit to the cap plus one. With a cap of 44768 the limit is
// 44769, so a body of 44768 bytes passes and one of 44769 throws. The message takes the one off
// again and reports 44768 / 1024 = 43 KB. A request without a limit is not checked.
void Rewriter::checkReplySize(const HTTPRequest& request, std::string_view body) {
    if (!request.maxBodyBytes || body.size() < *request.maxBodyBytes) return;
    throw RewriteError::http(200, L10n::tr("回复超过 %lld KB，不像是整理结果",
                                           static_cast<std::int64_t>((*request.maxBodyBytes - 1) / 1024)));
}

HTTPRequest Rewriter::makeRequest(const std::string& system, const std::string& user, std::int64_t maxTokens,
                                  const std::string& effort) const {
    // One copy of the back-end and model serves the whole request, so a setting changed meanwhile
    // cannot mix the old one with the new.
    return makeRequest(current(), system, user, maxTokens, effort);
}

json Rewriter::requestBody(const std::string& system, const std::string& user, std::int64_t maxTokens,
                           const std::string& effort) const {
    return requestBody(model(), system, user, maxTokens, effort);
}

Rewriter::Response Rewriter::parse(std::string_view data, int status) const { return parse(current(), data, status); }

// Picks address, headers and body by the type of back-end, then applies the same address check,
// timeout and reply limit to whichever was chosen.
HTTPRequest Rewriter::makeRequest(const Configuration& configuration, const std::string& system,
                                  const std::string& user, std::int64_t maxTokens, const std::string& effort) {
    if (!configuration.backend) throw RewriteError::notConfigured();
    HTTPRequest request;
    json body;
    if (const auto* anthropic = std::get_if<AnthropicBackend>(&*configuration.backend)) {
        request.url = anthropicMessagesEndpoint;
        request.headers = {{"x-api-key", anthropic->apiKey}, {"anthropic-version", anthropicVersion}};
        body = requestBody(configuration.model, system, user, maxTokens, effort);
    } else if (const auto* proxy = std::get_if<ProxyBackend>(&*configuration.backend)) {
        request.url = proxy->baseURL.appendingPathComponent("v1/messages").text();
        request.headers = {{"Authorization", "Bearer " + proxy->token}, {"anthropic-version", anthropicVersion}};
        body = requestBody(configuration.model, system, user, maxTokens, effort);
    } else {
        // Takes whatever the two tests above did not match; a further back-end type without a
        // branch of its own would make std::get throw std::bad_variant_access.
        const auto& service = std::get<OpenAICompatible>(*configuration.backend);
        request.url = service.endpoint().text();
        request.headers = {{"Authorization", "Bearer " + service.apiKey}};
        body = ChatCompletions::body(service, system, user, maxTokens);
    }
    // A key is never sent in clear text.
    const auto url = URL::parse(request.url);
    // Checked on the final address, after each branch has built it. An address that does not parse
    // or has another scheme is reported like a missing back-end, before anything is sent.
    if (!url || url->scheme() != "https") throw RewriteError::notConfigured();

    request.method = "POST";
    // Allows one second for each 150 tokens, but at least 20: a budget of 1500 would give 10 and
    // gets 20 seconds, one of 6000 gets 40.
    const std::chrono::duration<double> timeout(std::max(static_cast<double>(maxTokens) / 150.0, 20.0));
    request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(timeout);
    request.headers.emplace_back("content-type", "application/json");
    // The library's dump throws when a string is not valid UTF-8, so a bad prompt fails here and
    // not at the service.
    request.body = body.dump();
    // One byte past the cap tells a reply that is too big from one that just fits; the rest is never read.
    request.maxBodyBytes = replyCap(maxTokens) + 1;
    return request;
}

json Rewriter::requestBody(RewriteModel model, const std::string& system, const std::string& user,
                           std::int64_t maxTokens, const std::string& effort) {
    // The system prompt is sent as a list of one block instead of a plain string because the cache
    // mark attaches to a block. The user message comes later and carries no mark, since it changes
    // between requests.
    return {
        {"model", toString(model)},
        {"max_tokens", maxTokens},
        {"system", json::array({{{"type", "text"}, {"text", system}, {"cache_control", {{"type", "ephemeral"}}}}})},
        {"thinking", {{"type", model == RewriteModel::haiku ? "disabled" : "between_tools"}}},
        {"output_config", {{"effort", effort}}},
        {"messages", json::array({{{"role", "user"}, {"content", user}}})},
    };
}

Rewriter::Response Rewriter::parse(const Configuration& configuration, std::string_view data, int status) {
    // Anything that is not a JSON object becomes an empty one, so the lookups below need no check
    // of their own; the error branches still quote the raw data.
    json reply = JSONMembers::parse(data).value_or(json::object());
    if (!reply.is_object()) reply = json::object();

    // The configured back-end decides the dialect, not the shape of the reply. With no back-end
    // the reply is read as the messages dialect.
    if (configuration.backend && std::holds_alternative<OpenAICompatible>(*configuration.backend)) {
        if (status != 200) {
            if (auto message = ChatCompletions::errorMessage(reply))
                throw RewriteError::http(status, scrub(configuration, *message));
            throw RewriteError::http(status, scrub(configuration, rawStart(data)));
        }
        // The parser's own error type stops here: callers get a RewriteError, with a refusal kept
        // apart from other unusable replies.
        try {
            ChatCompletions::Parsed parsed = ChatCompletions::parse(reply);
            return {std::move(parsed.text), parsed.input, parsed.cached, parsed.output};
        } catch (const ChatCompletions::ParseError& error) {
            if (error.kind == ChatCompletions::ParseError::Kind::refused) throw RewriteError::refused();
            throw RewriteError::http(200, scrub(configuration, error.message));
        }
    }

    if (status != 200) {
        const json* error = JSONMembers::object(reply, "error");
        if (auto message = error ? JSONMembers::string(*error, "message") : std::nullopt)
            throw RewriteError::http(status, scrub(configuration, *message));
        throw RewriteError::http(status, scrub(configuration, rawStart(data)));
    }
    // A refusal arrives with status 200, so it is tested before the content is read; otherwise
    // text sent along with it would pass as a result.
    if (JSONMembers::string(reply, "stop_reason") == "refusal") throw RewriteError::refused();
    std::string text;
    // Joins the text blocks in order with nothing between them and passes over blocks of other
    // types.
    if (const json* blocks = JSONMembers::objects(reply, "content"))
        for (const json& block : *blocks)
            if (JSONMembers::string(block, "type") == "text")
                if (auto part = JSONMembers::string(block, "text")) text += *part;
    // Token counts are optional: a reply without usage, or without one of its members, still
    // succeeds with 0 in that place.
    const json* found = JSONMembers::object(reply, "usage");
    const json usage = found ? *found : json::object();
    return {std::string(UnicodeText::trimmingWhitespaceAndNewlines(text)),
            JSONMembers::integer(usage, "input_tokens").value_or(0),
            JSONMembers::integer(usage, "cache_read_input_tokens").value_or(0),
            JSONMembers::integer(usage, "output_tokens").value_or(0)};
}

} // namespace tarvish
