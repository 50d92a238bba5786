#pragma once

#include "TarvishCore/Rewrite/LLMVendor.h"
#include "TarvishCore/Rewrite/ThinkingSwitch.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

// What the system knows of one vendor's chat-completions service.
struct LLMPreset {
    LLMVendor vendor;
    std::string baseURL; // "chat/completions" is appended to it; empty for a custom service
    std::vector<std::string> alternateBaseURLs;
    std::vector<std::string> models; // offered first, in display order
    std::optional<std::string> keyPage;
    int maxOutputTokens;
    bool usesMaxCompletionTokens; // the limit is sent as "max_completion_tokens", not "max_tokens"

    // The first offered model, or empty text when none is offered.
    std::string defaultModel() const;
    ThinkingSwitch thinkingSwitch(const std::string& model) const;
    bool acceptsTemperature(const std::string& model) const;

    static const std::map<LLMVendor, LLMPreset>& all();
    // The model of a free-tier account of the routing service.
    static constexpr const char* openRouterFreeModel = "dots-studio/dots-3-note-preview:free";
};

} // namespace tarvish
