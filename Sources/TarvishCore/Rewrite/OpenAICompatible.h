#pragma once

#include "TarvishCore/Rewrite/LLMVendor.h"
#include "TarvishCore/Support/URL.h"

#include <optional>
#include <string>

namespace tarvish {

struct LLMPreset;

// One OpenAI-compatible chat-completions service as the rewriter calls it.
struct OpenAICompatible {
    LLMVendor vendor;
    URL baseURL;        // normalised, see normalizedBaseURL
    std::string apiKey; // trimmed, never empty
    std::string model;  // trimmed, never empty

    bool operator==(const OpenAICompatible&) const = default;

    // Nothing when the trimmed key or model is empty or the base address does not normalise.
    static std::optional<OpenAICompatible> make(LLMVendor vendor, const std::string& baseURL,
                                                const std::string& apiKey, const std::string& model);

    // The base address the user typed, made usable: trimmed, without trailing "/", without a pasted
    // "/chat/completions" and then without a "/completions", and with its scheme in lower case. Nothing
    // unless it is an https address with a host and no user, password, query or fragment.
    static std::optional<URL> normalizedBaseURL(const std::string& text);

    const LLMPreset& preset() const;
    // Where requests go: the base address with "chat/completions" appended.
    URL endpoint() const;
};

} // namespace tarvish
