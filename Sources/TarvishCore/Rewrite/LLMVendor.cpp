/*
 * Gives each vendor its text name, display title, keychain account and preset. The text names come
 * from one table that serves both directions, and the keychain account is built from them. Titles
 * are chosen separately, so they can change without touching any stored key.
 */
#include "TarvishCore/Rewrite/LLMVendor.h"

#include "TarvishCore/Rewrite/LLMPreset.h"
#include "TarvishCore/Support/EnumNames.h"
#include "TarvishCore/Support/Localization.h"

namespace tarvish {

namespace {
constexpr EnumNames<LLMVendor, 8> names{{{
    {LLMVendor::openrouter, "openrouter"},
    {LLMVendor::deepseek, "deepseek"},
    {LLMVendor::zhipu, "zhipu"},
    {LLMVendor::moonshot, "moonshot"},
    {LLMVendor::qwen, "qwen"},
    {LLMVendor::doubao, "doubao"},
    {LLMVendor::openai, "openai"},
    {LLMVendor::custom, "custom"},
}}};
}

std::string_view toString(LLMVendor vendor) { return names.name(vendor); }
std::optional<LLMVendor> llmVendorFromString(std::string_view text) { return names.parse(text); }

const std::vector<LLMVendor>& allLLMVendors() {
    static const std::vector<LLMVendor> all = names.all();
    return all;
}

std::string title(LLMVendor vendor) {
    switch (vendor) {
    case LLMVendor::openrouter: return "OpenRouter";
    case LLMVendor::deepseek: return "DeepSeek";
    case LLMVendor::zhipu: return L10n::tr("智谱 GLM");
    case LLMVendor::moonshot: return L10n::tr("月之暗面 Kimi");
    case LLMVendor::qwen: return L10n::tr("通义千问（阿里云百炼）");
    case LLMVendor::doubao: return L10n::tr("豆包（火山方舟）");
    case LLMVendor::openai: return "OpenAI";
    case LLMVendor::custom: return L10n::tr("其他 OpenAI 兼容服务");
    }
    return {};
}

// Gives "llm-key.openai" for OpenAI, for example. Changing a vendor's text name changes this
// account too, and a key stored under the old one would no longer be found.
std::string keychainAccount(LLMVendor vendor) { return "llm-key." + std::string(toString(vendor)); }

// The reference stays valid for the life of the process, because the preset map is static and
// never changed.
const LLMPreset& preset(LLMVendor vendor) { return LLMPreset::all().at(vendor); }

} // namespace tarvish
