#pragma once

#include "TarvishCore/Rewrite/LLMVendor.h"
#include "TarvishCore/Support/URL.h"

#include <optional>
#include <string>

namespace tarvish {

// One OpenAI-compatible chat-completions service as the rewriter calls it.
struct OpenAICompatible {
    LLMVendor vendor;
    URL baseURL;
    std::string apiKey;
    std::string model;

    bool operator==(const OpenAICompatible&) const = default;

    // The base address the user typed, made usable: trimmed, without trailing "/" and without a pasted
    // "/chat/completions" or "/completions". Nothing unless it is an https address with a host and no
    // user, password, query or fragment.
    static std::optional<URL> normalizedBaseURL(const std::string& text);
};

} // namespace tarvish
