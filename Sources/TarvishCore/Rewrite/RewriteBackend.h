#pragma once

#include "TarvishCore/Rewrite/OpenAICompatible.h"
#include "TarvishCore/Support/URL.h"

#include <string>
#include <variant>

namespace tarvish {

// The language-model service the rewriter talks to.
struct AnthropicBackend {
    std::string apiKey;
    bool operator==(const AnthropicBackend&) const = default;
};

// A relay of the Anthropic messages interface, reached with a bearer token.
struct ProxyBackend {
    URL baseURL;
    std::string token;
    bool operator==(const ProxyBackend&) const = default;
};

using RewriteBackend = std::variant<AnthropicBackend, ProxyBackend, OpenAICompatible>;

// The service as the connection test names it: "Anthropic", the relay's host ("proxy" without one),
// or the vendor's display name (the host of the user's own service) and the model ("DeepSeek ·
// deepseek-flash"), never the vendor's stored identifier.
std::string label(const RewriteBackend& backend);

// The key or token that authorises the back-end.
const std::string& secret(const RewriteBackend& backend);

} // namespace tarvish
