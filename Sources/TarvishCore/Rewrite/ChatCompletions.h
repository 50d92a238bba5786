#pragma once

#include "TarvishCore/Rewrite/OpenAICompatible.h"
#include "TarvishCore/Support/UserFacingError.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The OpenAI-compatible chat-completions dialect: the request body and the reading of its replies.
namespace tarvish::ChatCompletions {

// The useful content of a reply.
struct Parsed {
    std::string text; // reasoning removed, trimmed
    std::int64_t input = 0;
    std::int64_t cached = 0;
    std::int64_t output = 0;
    bool operator==(const Parsed&) const = default;
};

// A reply without a usable answer. The rewriter turns it into its own error; the message is the
// service's, never shown as it stands.
struct ParseError : UserFacingError {
    enum class Kind { malformed, refused };
    ParseError(Kind kind, const std::string& message) : UserFacingError(message), kind(kind), message(message) {}
    static ParseError malformed(const std::string& message) { return {Kind::malformed, message}; }
    static ParseError refused() { return {Kind::refused, "refused"}; }
    bool operator==(const ParseError& other) const { return kind == other.kind && message == other.message; }

    Kind kind;
    std::string message; // malformed only
};

// The system prompt and the user message as one non-streaming request, with the preset's token-limit
// member, temperature and reasoning switch for the model.
nlohmann::json body(const OpenAICompatible& service, std::string_view system, std::string_view user,
                    std::int64_t maxTokens);

// The first choice's answer and the token counts. Throws ParseError.
Parsed parse(const nlohmann::json& reply);

// The service's own error message, if the reply has one.
std::optional<std::string> errorMessage(const nlohmann::json& reply);

// The answer without the reasoning some models write into it between "<think>" tags.
std::string stripThinking(std::string_view text);

} // namespace tarvish::ChatCompletions
