/*
 * Turns what the user typed for a service into a checked value, or into nothing. make() trims the
 * key and model and normalises the address, so a value it returns is ready for endpoint() to build
 * the request address from.
 */
#include "TarvishCore/Rewrite/OpenAICompatible.h"

#include "TarvishCore/Rewrite/LLMPreset.h"
#include "TarvishCore/Support/AsciiCase.h"
#include "TarvishCore/Support/UnicodeText.h"

namespace tarvish {

std::optional<OpenAICompatible> OpenAICompatible::make(LLMVendor vendor, const std::string& baseURL,
                                                       const std::string& apiKey, const std::string& model) {
    std::string key(UnicodeText::trimmingWhitespaceAndNewlines(apiKey));
    std::string name(UnicodeText::trimmingWhitespaceAndNewlines(model));
    if (key.empty() || name.empty()) return std::nullopt;
    auto url = normalizedBaseURL(baseURL);
    if (!url) return std::nullopt;
    return OpenAICompatible{vendor, *url, std::move(key), std::move(name)};
}

std::optional<URL> OpenAICompatible::normalizedBaseURL(const std::string& text) {
    std::string base(UnicodeText::trimmingWhitespaceAndNewlines(text));
    while (base.ends_with('/')) base.pop_back();
    for (std::string_view suffix : {"/chat/completions", "/completions"})
        if (endsWithIgnoringAsciiCase(base, suffix)) base.resize(base.size() - suffix.size());
    auto url = URL::parse(base);
    if (!url || !equalsIgnoringAsciiCase(url->scheme(), "https") || url->host().empty()) return std::nullopt;
    if (url->user() || url->password() || url->query() || url->fragment()) return std::nullopt;
    // Requests are sent only to an address whose scheme is exactly "https"; one typed as "HTTPS" is
    // the same address.
    return URL::parse("https" + base.substr(url->scheme().size()));
}

const LLMPreset& OpenAICompatible::preset() const { return tarvish::preset(vendor); }

URL OpenAICompatible::endpoint() const { return baseURL.appendingPathComponent("chat/completions"); }

} // namespace tarvish
