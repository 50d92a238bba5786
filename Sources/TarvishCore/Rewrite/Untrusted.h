#pragma once

#include "TarvishCore/Rewrite/DictationContext.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <string>
#include <string_view>
#include <vector>

// Makes text the system did not write itself safe to place inside a language-model prompt.
namespace tarvish::Untrusted {

// What stands in place of text that looks like a secret.
inline constexpr std::string_view redactionMarker = "[已隐去]";

// The prompts' own tags (any letter case, optional slash, blanks inside the brackets) lose their angle
// brackets to the look-alike signs "‹" and "›"; everything else is left as it is.
std::string neutralize(std::string_view text);
// The same for the tags that `tags` matches: a prompt with tags of its own neutralises those as well.
std::string neutralize(std::string_view text, const UnicodeText::Regex& tags);

// Private keys, vendors' API keys, cloud access keys, access tokens, web tokens, secrets written as
// settings, identity numbers and card numbers become the redaction marker.
std::string redactSecrets(std::string_view text);

// The context field by field: text fields redacted and neutralised, the address stripped of its query,
// fragment, user and password (and dropped when it is not a URL), the bundle identifier unchanged.
DictationContext context(const DictationContext& context);

// The secret patterns in the order they are applied, compiled once.
const std::vector<UnicodeText::Regex>& secretPatterns();

} // namespace tarvish::Untrusted
