#include "TarvishCore/Rewrite/OpenAICompatible.h"

#include "TarvishCore/Support/AsciiCase.h"
#include "TarvishCore/Support/UnicodeText.h"

namespace tarvish {

std::optional<URL> OpenAICompatible::normalizedBaseURL(const std::string& text) {
    std::string base(UnicodeText::trimmingWhitespaceAndNewlines(text));
    while (base.ends_with('/')) base.pop_back();
    for (std::string_view suffix : {"/chat/completions", "/completions"}) {
        if (endsWithIgnoringAsciiCase(base, suffix)) {
            base.resize(base.size() - suffix.size());
            break;
        }
    }
    auto url = URL::parse(base);
    if (!url || !equalsIgnoringAsciiCase(url->scheme(), "https") || url->host().empty()) return std::nullopt;
    if (url->user() || url->password() || url->query() || url->fragment()) return std::nullopt;
    return url;
}

} // namespace tarvish
