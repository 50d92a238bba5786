/*
 * Holds the table of vendor presets and decides which optional request parameters a model gets.
 * The table is built once, on the first call of all(), and is read-only afterwards. The per-model
 * answers depend on the vendor first and on the model's name only where one vendor's models
 * differ.
 */
#include "TarvishCore/Rewrite/LLMPreset.h"

#include "TarvishCore/Rewrite/OpenRouterCatalog.h"
#include "TarvishCore/Support/AsciiCase.h"


namespace tarvish {

namespace {

std::map<LLMVendor, LLMPreset> buildPresets() {
    const std::vector<LLMPreset> rows = {
        {LLMVendor::openrouter, "https://openrouter.ai/api/v1", {},
         {LLMPreset::openRouterFreeModel, "nvidia/nemotron-3-ultra-550b-a55b:free", "anthropic/claude-haiku-5.5",
          "anthropic/claude-sonnet-5.5", "openai/gpt-6-luna", "deepseek/deepseek-v4-flash"},
         "https://openrouter.ai/settings/keys", 8192, false},
        {LLMVendor::deepseek, "https://api.deepseek.com", {}, {"deepseek-flash", "deepseek-v4-pro"},
         "https://platform.deepseek.com/api_keys", 8192, false},
        {LLMVendor::zhipu, "https://open.bigmodel.cn/api/paas/v4", {"https://api.z.ai/api/paas/v4"},
         {"glm-4.5-airx", "glm-4.5-air", "glm-4.5-flash"}, "https://open.bigmodel.cn/usercenter/apikeys", 8192,
         false},
        {LLMVendor::moonshot, "https://api.moonshot.cn/v1", {"https://api.moonshot.ai/v1"}, {"kimi-k2.6"},
         "https://platform.moonshot.cn/console/api-keys", 8192, true},
        {LLMVendor::qwen, "https://dashscope.aliyuncs.com/compatible-mode/v1",
         {"https://dashscope-intl.aliyuncs.com/compatible-mode/v1"}, {"qwen3.8-flash", "qwen3.7-plus", "qwen-flash"},
         "https://bailian.console.aliyun.com/?apiKey=1", 8192, false},
        {LLMVendor::doubao, "https://ark.cn-beijing.volces.com/api/v3", {},
         {"doubao-seed-2-1-lite-260915", "doubao-seed-2-1-turbo-260628", "doubao-seed-2-0-mini-260428"},
         "https://console.volcengine.com/ark/region:ark+cn-beijing/apiKey", 8192, false},
        {LLMVendor::openai, "https://api.openai.com/v1", {}, {"gpt-6-luna"}, "https://platform.openai.com/api-keys",
         16384, true},
        {LLMVendor::custom, "", {}, {}, std::nullopt, 8192, false},
    };
    // A map keeps the first row emplaced for a key, so a second row for a vendor would be dropped
    // without notice. Each vendor needs a row, because preset() looks it up with at(), which
    // throws when there is none.
    std::map<LLMVendor, LLMPreset> presets;
    for (const auto& row : rows) presets.emplace(row.vendor, row);
    return presets;
}

} // namespace

const std::map<LLMVendor, LLMPreset>& LLMPreset::all() {
    static const std::map<LLMVendor, LLMPreset> presets = buildPresets();
    return presets;
}

std::string LLMPreset::defaultModel() const { return models.empty() ? std::string() : models.front(); }

ThinkingSwitch LLMPreset::thinkingSwitch(const std::string& model) const {
    const std::string lower = asciiLowercased(model);
    switch (vendor) {
    // The identifier goes in as given, not lower-cased, because the catalog matches it exactly. A
    // model the catalog does not know gets the effort "none".
    case LLMVendor::openrouter: return ThinkingSwitch::reasoningObject(OpenRouterCatalog::lowestEffort(model));
    case LLMVendor::deepseek:
    case LLMVendor::zhipu:
    case LLMVendor::moonshot:
    case LLMVendor::doubao: return ThinkingSwitch::thinkingTypeDisabled();
    // Only names starting with "qwen" get the switch; any other model chosen on this service is
    // sent without one.
    case LLMVendor::qwen: return lower.starts_with("qwen") ? ThinkingSwitch::enableThinkingFalse() : ThinkingSwitch::none();
    case LLMVendor::openai:
        // Tested before the "gpt-5" prefix, so a name matching both gets "none". "gpt-6-luna" ends
        // here, while "gpt-5-mini" goes on to "minimal".
        if (lower.find("luna") != std::string::npos) return ThinkingSwitch::reasoningEffort("none");
        if (lower.starts_with("gpt-5")) return ThinkingSwitch::reasoningEffort("minimal");
        return ThinkingSwitch::none();
    case LLMVendor::custom: return ThinkingSwitch::none();
    }
    return ThinkingSwitch::none();
}

// False means that the vendor, or this model of it, is to be called without a temperature. A
// custom service gets false, since nothing is known of what it accepts.
bool LLMPreset::acceptsTemperature(const std::string& model) const {
    switch (vendor) {
    case LLMVendor::deepseek:
    case LLMVendor::zhipu:
    case LLMVendor::qwen:
    case LLMVendor::doubao: return true;
    case LLMVendor::moonshot:
    case LLMVendor::openai:
    case LLMVendor::custom: return false;
    // The routing service's identifiers begin with the maker's name, so "openai/gpt-6-luna" gives
    // false here, as the direct OpenAI vendor does, and "deepseek/deepseek-v4-flash" gives true.
    case LLMVendor::openrouter: return !asciiLowercased(model).starts_with("openai/");
    }
    return false;
}

} // namespace tarvish
