/*
 * Builds a chat-completions request from a service's model and preset, and turns the JSON reply
 * into an answer with token counts. `parse` takes the first choice, joins its content, removes
 * reasoning through `stripThinking` and trims what is left. It throws `ParseError` when there is
 * no choice or the reply was refused. Nothing is kept between calls except one compiled pattern.
 */
#include "TarvishCore/Rewrite/ChatCompletions.h"

#include "TarvishCore/Rewrite/LLMPreset.h"
#include "TarvishCore/Support/AsciiCase.h"
#include "TarvishCore/Support/JSONMembers.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <algorithm>

namespace tarvish::ChatCompletions {

namespace {

using nlohmann::json;

void addReasoningSwitch(json& request, const ThinkingSwitch& thinking) {
    switch (thinking.kind) {
    case ThinkingSwitch::Kind::reasoningEffort: request["reasoning_effort"] = thinking.effort; break;
    case ThinkingSwitch::Kind::reasoningObject:
        // The effort "none" goes alone; any other effort also carries `exclude`, asking for the
        // reasoning to be left out of the reply.
        request["reasoning"] = thinking.effort == "none" ? json{{"effort", "none"}}
                                                         : json{{"effort", thinking.effort}, {"exclude", true}};
        break;
    case ThinkingSwitch::Kind::thinkingTypeDisabled: request["thinking"] = {{"type", "disabled"}}; break;
    case ThinkingSwitch::Kind::enableThinkingFalse: request["enable_thinking"] = false; break;
    case ThinkingSwitch::Kind::none: break;
    }
}

// A text is used as it is; a list of parts gives the texts of its text parts, joined without separator.
std::string contentText(const json& message) {
    if (auto text = JSONMembers::string(message, "content")) return *text;
    const json* parts = JSONMembers::objects(message, "content");
    if (!parts) return {};
    std::string joined;
    for (const json& part : *parts) {
        const auto type = JSONMembers::string(part, "type");
        // A part without a type still counts as text; one with another type is skipped even if it
        // has a `text` member.
        if (type && *type != "text") continue;
        if (auto text = JSONMembers::string(part, "text")) joined += *text;
    }
    return joined;
}

} // namespace

json body(const OpenAICompatible& service, std::string_view system, std::string_view user, std::int64_t maxTokens) {
    const LLMPreset& preset = service.preset();
    json request = {
        {"model", service.model},
        {"messages", json::array({{{"role", "system"}, {"content", system}}, {{"role", "user"}, {"content", user}}})},
        {"stream", false},
    };
    // The preset names the limit member and caps it, and the result is at least 1: with a cap of
    // 4096, a `maxTokens` of 10000 gives 4096 and 0 gives 1.
    request[preset.usesMaxCompletionTokens ? "max_completion_tokens" : "max_tokens"] =
        std::max<std::int64_t>(1, std::min<std::int64_t>(preset.maxOutputTokens, maxTokens));
    if (preset.acceptsTemperature(service.model)) request["temperature"] = 0.2;
    addReasoningSwitch(request, preset.thinkingSwitch(service.model));
    return request;
}

Parsed parse(const json& reply) {
    const json* choices = JSONMembers::objects(reply, "choices");
    if (!choices || choices->empty()) throw ParseError::malformed(errorMessage(reply).value_or("no choices"));
    const json& choice = choices->front();
    // Checked before the message is read, so text cut off by the filter is not returned as an
    // answer.
    if (JSONMembers::string(choice, "finish_reason") == "content_filter") throw ParseError::refused();

    const json* found = JSONMembers::object(choice, "message");
    const json message = found ? *found : json::object();
    std::string text(UnicodeText::trimmingWhitespaceAndNewlines(stripThinking(contentText(message))));
    // A refusal counts only when no text is left. Empty text without one is returned as it is, so
    // callers must expect an empty answer.
    if (text.empty() && JSONMembers::string(message, "refusal")) throw ParseError::refused();

    const json* usageMember = JSONMembers::object(reply, "usage");
    const json usage = usageMember ? *usageMember : json::object();
    Parsed parsed{std::move(text), JSONMembers::integer(usage, "prompt_tokens").value_or(0), 0,
                  JSONMembers::integer(usage, "completion_tokens").value_or(0)};
    const json* details = JSONMembers::object(usage, "prompt_tokens_details");
    std::optional<std::int64_t> cached = details ? JSONMembers::integer(*details, "cached_tokens") : std::nullopt;
    // The fallbacks run only while no count was found; a reported 0 is a count and ends the
    // search.
    if (!cached) cached = JSONMembers::integer(usage, "prompt_cache_hit_tokens");
    if (!cached) cached = JSONMembers::integer(usage, "cached_tokens");
    parsed.cached = cached.value_or(0);
    return parsed;
}

std::optional<std::string> errorMessage(const json& reply) {
    if (const json* error = JSONMembers::object(reply, "error"))
        if (auto message = JSONMembers::string(*error, "message")) return message;
    // Reached when `error` is not an object with a message, for example when `error` is itself the
    // text.
    for (std::string_view key : {"error", "message", "error_msg"})
        if (auto message = JSONMembers::string(reply, key)) return message;
    return std::nullopt;
}

std::string stripThinking(std::string_view text) {
    // The lazy match ends at the nearest closing tag, so "<think>a</think>X<think>b</think>Y"
    // gives "XY" and not just "Y".
    static const UnicodeText::Regex pairs(R"(<think(?:ing)?>[\s\S]*?</think(?:ing)?>)", true);
    std::string kept = pairs.replacingAll(text, "");

    // Reasoning that lost its opening tag ends at the last closing tag.
    const std::string lower = asciiLowercased(kept);
    if (const auto close = lower.rfind("</think>"); close != std::string::npos)
        kept.erase(0, close + std::string_view("</think>").size());

    // Reasoning that never closes: nothing is left when it came first.
    const auto open = asciiLowercased(kept).find("<think>");
    // With an answer before the open tag, the text is returned whole, tag included.
    if (open != std::string::npos &&
        UnicodeText::trimmingWhitespaceAndNewlines(std::string_view(kept).substr(0, open)).empty())
        return {};
    return kept;
}

} // namespace tarvish::ChatCompletions
