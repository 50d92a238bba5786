#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvish {

struct LLMPreset;

// The vendors of OpenAI-compatible chat-completions services, in display order.
enum class LLMVendor { openrouter, deepseek, zhipu, moonshot, qwen, doubao, openai, custom };

std::string_view toString(LLMVendor vendor);
std::optional<LLMVendor> llmVendorFromString(std::string_view text);
const std::vector<LLMVendor>& allLLMVendors();

// The display name; brand names stand as they are, the others are localised.
std::string title(LLMVendor vendor);
// The keychain account of the vendor's API key.
std::string keychainAccount(LLMVendor vendor);
const LLMPreset& preset(LLMVendor vendor);

} // namespace tarvish
