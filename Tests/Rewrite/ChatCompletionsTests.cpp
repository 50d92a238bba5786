#include "TarvishCore/Rewrite/ChatCompletions.h"
#include "TarvishCore/Rewrite/LLMPreset.h"

#include <gtest/gtest.h>

using namespace tarvish;
using nlohmann::json;

namespace {

OpenAICompatible service(LLMVendor vendor, const std::string& model) {
    return *OpenAICompatible::make(vendor, "https://api.example.com/v1", "sk-key", model);
}

ChatCompletions::ParseError parseError(const json& reply) {
    try {
        ChatCompletions::parse(reply);
    } catch (const ChatCompletions::ParseError& error) {
        return error;
    }
    ADD_FAILURE() << "no error for " << reply.dump();
    return ChatCompletions::ParseError::malformed("");
}

json choiceWith(json message, json usage = json::object()) {
    return {{"choices", json::array({{{"message", std::move(message)}}})}, {"usage", std::move(usage)}};
}

} // namespace

TEST(OpenAICompatible, NormalizedBaseURL) {
    struct Case {
        const char* input;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"https://api.deepseek.com", "https://api.deepseek.com"},
        {"https://api.openai.com/v1", "https://api.openai.com/v1"},
        {"  https://api.deepseek.com/v1/// \n", "https://api.deepseek.com/v1"},
        {"https://api.openai.com/v1/chat/completions", "https://api.openai.com/v1"},
        {"https://api.openai.com/v1/Chat/Completions/", "https://api.openai.com/v1"},
        {"https://api.openai.com/v1/completions", "https://api.openai.com/v1"},
        {"https://api.openai.com/v1/completions/chat/completions", "https://api.openai.com/v1"},
        // Typed in capitals, the scheme is still https: requests check it letter by letter.
        {"HTTPS://api.openai.com/v1", "https://api.openai.com/v1"},
        {"http://api.openai.com/v1", std::nullopt},
        {"api.openai.com/v1", std::nullopt},
        {"https://user@api.openai.com/v1", std::nullopt},
        {"https://user:secret@api.openai.com/v1", std::nullopt},
        {"https://api.openai.com/v1?key=1", std::nullopt},
        {"https://api.openai.com/v1#top", std::nullopt},
        {"https:///v1", std::nullopt},
        {"///", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto url = OpenAICompatible::normalizedBaseURL(c.input);
        EXPECT_EQ(url ? std::optional(url->text()) : std::nullopt, c.expected) << c.input;
    }
}

TEST(OpenAICompatible, MakeTrimsAndRefusesWhatCannotBeUsed) {
    auto made = OpenAICompatible::make(LLMVendor::qwen, " HTTPS://dashscope.example.com/v1/ ", " sk-1 \n", "\tqwen-flash ");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->vendor, LLMVendor::qwen);
    EXPECT_EQ(made->apiKey, "sk-1");
    EXPECT_EQ(made->model, "qwen-flash");
    EXPECT_EQ(made->endpoint().text(), "https://dashscope.example.com/v1/chat/completions");
    EXPECT_EQ(&made->preset(), &preset(LLMVendor::qwen));

    EXPECT_FALSE(OpenAICompatible::make(LLMVendor::qwen, "https://a.example.com", "  ", "m"));
    EXPECT_FALSE(OpenAICompatible::make(LLMVendor::qwen, "https://a.example.com", "k", " \n"));
    EXPECT_FALSE(OpenAICompatible::make(LLMVendor::qwen, "http://a.example.com", "k", "m"));
    EXPECT_EQ(OpenAICompatible::make(LLMVendor::deepseek, "https://api.deepseek.com", "k", "m")->endpoint().text(),
              "https://api.deepseek.com/chat/completions");
}

TEST(ChatCompletionsBody, MembersByVendorAndModel) {
    const json deepseek = ChatCompletions::body(service(LLMVendor::deepseek, "deepseek-flash"), "规则", "你好", 500);
    EXPECT_EQ(deepseek, (json{{"model", "deepseek-flash"},
                              {"messages", json::array({{{"role", "system"}, {"content", "规则"}},
                                                        {{"role", "user"}, {"content", "你好"}}})},
                              {"stream", false},
                              {"max_tokens", 500},
                              {"temperature", 0.2},
                              {"thinking", {{"type", "disabled"}}}}));

    const json openai = ChatCompletions::body(service(LLMVendor::openai, "gpt-6-luna"), "s", "u", 100000);
    EXPECT_EQ(openai["max_completion_tokens"], 16384);
    EXPECT_EQ(openai["reasoning_effort"], "none");
    EXPECT_FALSE(openai.contains("max_tokens"));
    EXPECT_FALSE(openai.contains("temperature"));

    const json custom = ChatCompletions::body(service(LLMVendor::custom, "any"), "s", "u", 0);
    EXPECT_EQ(custom["max_tokens"], 1);
    EXPECT_EQ(custom.size(), 4u) << custom.dump(); // model, messages, stream, max_tokens

    EXPECT_EQ(ChatCompletions::body(service(LLMVendor::zhipu, "glm"), "s", "u", 100000)["max_tokens"], 8192);
    EXPECT_EQ(ChatCompletions::body(service(LLMVendor::qwen, "qwen-flash"), "s", "u", 10)["enable_thinking"], false);
    EXPECT_EQ(ChatCompletions::body(service(LLMVendor::openrouter, "vendor/never-described"), "s", "u", 10)["reasoning"],
              (json{{"effort", "none"}}));
    const json sonnet = ChatCompletions::body(service(LLMVendor::openrouter, "anthropic/claude-sonnet-5.5"), "s", "u", 10);
    EXPECT_EQ(sonnet["reasoning"], (json{{"effort", "low"}, {"exclude", true}}));
    EXPECT_EQ(sonnet["temperature"], 0.2);
}

TEST(ChatCompletionsParse, AnswerAndTokenCounts) {
    const auto parsed = ChatCompletions::parse(choiceWith(
        {{"content", "  <think>想一想</think>\n\n整理好的文字\n"}},
        {{"prompt_tokens", 120}, {"completion_tokens", 9}, {"prompt_tokens_details", {{"cached_tokens", 100}}}}));
    EXPECT_EQ(parsed, (ChatCompletions::Parsed{"整理好的文字", 120, 100, 9}));

    EXPECT_EQ(ChatCompletions::parse(choiceWith({{"content", "a"}}, {{"prompt_cache_hit_tokens", 12}})).cached, 12);
    EXPECT_EQ(ChatCompletions::parse(choiceWith({{"content", "a"}}, {{"cached_tokens", 7}})).cached, 7);
    // Counts of the wrong type count as absent.
    EXPECT_EQ(ChatCompletions::parse(choiceWith({{"content", "a"}}, {{"prompt_tokens", "120"}, {"completion_tokens", 1.5}})),
              (ChatCompletions::Parsed{"a", 0, 0, 0}));

    const json parts = json::array({{{"type", "text"}, {"text", "前半"}},
                                    {{"type", "image_url"}, {"image_url", "x"}},
                                    {{"text", "后半"}},
                                    {{"type", "text"}}});
    EXPECT_EQ(ChatCompletions::parse(choiceWith({{"content", parts}})).text, "前半后半");
    EXPECT_EQ(ChatCompletions::parse(choiceWith({{"content", 42}})).text, "");
    EXPECT_EQ(ChatCompletions::parse({{"choices", json::array({json::object()})}}).text, "");
}

TEST(ChatCompletionsParse, RefusalsAndMissingChoices) {
    using Error = ChatCompletions::ParseError;
    const json filtered = {{"choices", json::array({{{"finish_reason", "content_filter"}, {"message", {{"content", "text"}}}}})}};
    EXPECT_EQ(parseError(filtered), Error::refused());
    EXPECT_EQ(parseError(choiceWith({{"content", ""}, {"refusal", ""}})), Error::refused());
    EXPECT_EQ(parseError(choiceWith({{"content", "<think>never closed"}, {"refusal", "no"}})), Error::refused());
    EXPECT_EQ(ChatCompletions::parse(choiceWith({{"content", "有内容"}, {"refusal", "no"}})).text, "有内容");

    EXPECT_EQ(parseError(json::object()), Error::malformed("no choices"));
    EXPECT_EQ(parseError({{"choices", json::array()}}), Error::malformed("no choices"));
    EXPECT_EQ(parseError({{"choices", json::array({"not an object"})}}), Error::malformed("no choices"));
    EXPECT_EQ(parseError({{"error", {{"message", "model not found"}}}}), Error::malformed("model not found"));
}

TEST(ChatCompletionsErrorMessage, FirstTextAmongTheKnownMembers) {
    EXPECT_EQ(ChatCompletions::errorMessage({{"error", {{"message", "inner"}}}, {"message", "outer"}}), "inner");
    EXPECT_EQ(ChatCompletions::errorMessage({{"error", {{"code", 1}}}, {"message", "outer"}}), "outer");
    EXPECT_EQ(ChatCompletions::errorMessage({{"error", "plain"}, {"message", "outer"}}), "plain");
    EXPECT_EQ(ChatCompletions::errorMessage({{"error_msg", "baidu style"}}), "baidu style");
    EXPECT_EQ(ChatCompletions::errorMessage({{"message", 3}}), std::nullopt);
    EXPECT_EQ(ChatCompletions::errorMessage(json::array()), std::nullopt);
}

TEST(ChatCompletionsStripThinking, Cases) {
    const std::pair<const char*, const char*> cases[] = {
        {"<think>reasoning</think>\n\nHello", "\n\nHello"},
        {"<THINKING>a\nb</Think> Hi", " Hi"},
        {"<think>one</thinking>x<thinking>two</think>y", "xy"},
        {"reasoning without an opening tag</think>answer", "answer"},
        {"</think>a</THINK>b", "b"},
        {"<think>never closed", ""},
        {"  \n<think>never closed", ""},
        {"answer <think>unclosed and more", "answer <think>unclosed and more"},
        {"<thinking>unclosed long form", "<thinking>unclosed long form"},
        {"plain", "plain"},
    };
    for (const auto& [input, expected] : cases) EXPECT_EQ(ChatCompletions::stripThinking(input), expected) << input;
}
