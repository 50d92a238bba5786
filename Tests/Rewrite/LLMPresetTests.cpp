/*
 * Pins the table of language model services: the stored name and key account of each vendor, its
 * preset row, and what a request to it may contain. Vendors are looked up by name or through
 * preset(), and the row then answers by model name how thinking is turned down and whether a
 * temperature may be sent.
 */
#include "TarvishCore/Rewrite/LLMPreset.h"
#include "TarvishCore/Rewrite/OpenAICompatible.h"

#include <gtest/gtest.h>

using namespace tarvish;

TEST(LLMVendor, CasesNamesAndAccounts) {
    const std::vector<std::string> names = {"openrouter", "deepseek", "zhipu", "moonshot",
                                            "qwen",       "doubao",   "openai", "custom"};
    // ASSERT, not EXPECT: the loop indexes both lists with the same i and would run past the
    // shorter one.
    ASSERT_EQ(allLLMVendors().size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(toString(allLLMVendors()[i]), names[i]);
        EXPECT_EQ(llmVendorFromString(names[i]), allLLMVendors()[i]);
        EXPECT_EQ(keychainAccount(allLLMVendors()[i]), "llm-key." + names[i]);
        // Finds a row filed under another vendor. The order of the list is checked too, as
        // names[i] is compared by position.
        EXPECT_EQ(preset(allLLMVendors()[i]).vendor, allLLMVendors()[i]);
    }
    EXPECT_FALSE(llmVendorFromString("OpenRouter"));
    EXPECT_EQ(title(LLMVendor::openrouter), "OpenRouter");
    EXPECT_EQ(title(LLMVendor::qwen), "通义千问（阿里云百炼）");
    EXPECT_EQ(title(LLMVendor::custom), "其他 OpenAI 兼容服务");
}

TEST(LLMPreset, Rows) {
    for (const auto& [vendor, row] : LLMPreset::all()) {
        // The custom row has no address, models or key page, so the rules below cannot hold for
        // it; it is checked after the loop.
        if (vendor == LLMVendor::custom) continue;
        EXPECT_TRUE(row.baseURL.starts_with("https://")) << row.baseURL;
        EXPECT_FALSE(row.baseURL.ends_with("/")) << row.baseURL;
        // A built-in address must pass the same normalisation as any other, alternates included.
        EXPECT_TRUE(OpenAICompatible::normalizedBaseURL(row.baseURL)) << row.baseURL;
        for (const auto& alternate : row.alternateBaseURLs) EXPECT_TRUE(OpenAICompatible::normalizedBaseURL(alternate));
        EXPECT_FALSE(row.models.empty());
        EXPECT_TRUE(row.keyPage);
        EXPECT_EQ(row.maxOutputTokens, vendor == LLMVendor::openai ? 16384 : 8192);
        EXPECT_EQ(row.usesMaxCompletionTokens, vendor == LLMVendor::moonshot || vendor == LLMVendor::openai);
    }
    const auto& custom = preset(LLMVendor::custom);
    EXPECT_EQ(custom.baseURL, "");
    EXPECT_TRUE(custom.alternateBaseURLs.empty());
    EXPECT_TRUE(custom.models.empty());
    EXPECT_FALSE(custom.keyPage);
    EXPECT_EQ(custom.maxOutputTokens, 8192);
    EXPECT_FALSE(custom.usesMaxCompletionTokens);
    // With no models listed the default is an empty string, so a caller must expect a custom
    // service without a model name.
    EXPECT_EQ(custom.defaultModel(), "");
    EXPECT_EQ(preset(LLMVendor::openrouter).defaultModel(), LLMPreset::openRouterFreeModel);
    EXPECT_EQ(preset(LLMVendor::doubao).models.size(), 3u);
}

TEST(LLMPreset, ThinkingSwitch) {
    struct Case {
        LLMVendor vendor;
        const char* model;
        ThinkingSwitch expected;
    };
    // ThinkingSwitch::none() differs from an effort of "none", which is a value of its own. The
    // vendor decides first: "qwen-plus" under custom gets no switch. For qwen and openai the model
    // name is matched without regard to case, as "QWEN3.8-flash" and "GPT-6-Luna" show. For
    // openrouter the identifier must match exactly: "anthropic/claude-sonnet-5.5" gets "low", but
    // with a capital A it is an unknown model and gets "none".
    const Case cases[] = {
        {LLMVendor::qwen, "QWEN3.8-flash", ThinkingSwitch::enableThinkingFalse()},
        {LLMVendor::qwen, "deepseek-r1", ThinkingSwitch::none()},
        {LLMVendor::openai, "GPT-6-Luna", ThinkingSwitch::reasoningEffort("none")},
        {LLMVendor::openai, "gpt-5-luna", ThinkingSwitch::reasoningEffort("none")},
        {LLMVendor::openai, "gpt-5-mini", ThinkingSwitch::reasoningEffort("minimal")},
        {LLMVendor::openai, "gpt-4.1", ThinkingSwitch::none()},
        {LLMVendor::openrouter, "some/unknown-model", ThinkingSwitch::reasoningObject("none")},
        {LLMVendor::openrouter, "anthropic/claude-sonnet-5.5", ThinkingSwitch::reasoningObject("low")},
        {LLMVendor::openrouter, "Anthropic/claude-sonnet-5.5", ThinkingSwitch::reasoningObject("none")},
        {LLMVendor::doubao, "anything", ThinkingSwitch::thinkingTypeDisabled()},
        {LLMVendor::zhipu, "glm-4.5-air", ThinkingSwitch::thinkingTypeDisabled()},
        {LLMVendor::moonshot, "kimi-k2.6", ThinkingSwitch::thinkingTypeDisabled()},
        {LLMVendor::deepseek, "deepseek-v4-pro", ThinkingSwitch::thinkingTypeDisabled()},
        {LLMVendor::custom, "qwen-plus", ThinkingSwitch::none()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(preset(c.vendor).thinkingSwitch(c.model), c.expected) << toString(c.vendor) << " " << c.model;
}

TEST(LLMPreset, AcceptsTemperature) {
    struct Case {
        LLMVendor vendor;
        const char* model;
        bool expected;
    };
    // Only openrouter has rows that differ by model: the "openai/" models there refuse a
    // temperature, as the openai vendor does, and here the case of the prefix does not matter. The
    // other vendors are tried with a meaningless "x".
    const Case cases[] = {
        {LLMVendor::openrouter, "openai/gpt-6-luna", false},
        {LLMVendor::openrouter, "OpenAI/gpt-6-luna", false},
        {LLMVendor::openrouter, "anthropic/claude-haiku-5.5", true},
        {LLMVendor::deepseek, "x", true},
        {LLMVendor::zhipu, "x", true},
        {LLMVendor::qwen, "x", true},
        {LLMVendor::doubao, "x", true},
        {LLMVendor::moonshot, "x", false},
        {LLMVendor::openai, "x", false},
        {LLMVendor::custom, "x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(preset(c.vendor).acceptsTemperature(c.model), c.expected) << c.model;
}
