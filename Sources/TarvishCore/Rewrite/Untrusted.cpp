/*
 * Prepares text from outside for a language-model prompt in two steps: secrets are replaced by a
 * marker, then the prompts' own tags lose their angle brackets. Both steps work on regular
 * expressions that are compiled on first use and shared afterwards. The context function sends its
 * text fields through both steps, while an address is taken apart, stripped and put together again
 * before its tags are neutralised.
 */
#include "TarvishCore/Rewrite/Untrusted.h"

#include "TarvishCore/Support/URLComponents.h"

#include <optional>

namespace tarvish::Untrusted {

namespace {

using UnicodeText::Regex;

// A tag name added to the prompts has to be added here too, or text containing it would keep its
// brackets. Blanks are allowed on both sides of the name, so "</ Context >" becomes "‹/ Context
// ›".
const Regex& tagPattern() {
    static const Regex pattern(
        R"(</?\s*(transcript|context|before_cursor|after_cursor|selected|instruction|instruction_alt|A|B|dictionary|dictionary_hints|user_corrections|user_liked)\s*>)",
        true);
    return pattern;
}

std::optional<std::string> redactedAndNeutralized(const std::optional<std::string>& field) {
    // An absent field stays absent and does not turn into an empty string.
    if (!field) return std::nullopt;
    return neutralize(redactSecrets(*field));
}

// The address without the parts that can carry secrets; nothing when it is not a URL.
std::optional<std::string> strippedAddress(const std::optional<std::string>& url) {
    if (!url) return std::nullopt;
    std::optional<URLComponents> components = URLComponents::parse(*url);
    if (!components) return std::nullopt;
    components->query.reset();
    components->fragment.reset();
    components->user.reset();
    components->password.reset();
    std::optional<std::string> text = components->string();
    if (!text) return std::nullopt;
    return neutralize(*text);
}

} // namespace

std::string neutralize(std::string_view text) { return neutralize(text, tagPattern()); }

// Copies the text in stretches, with `copied` marking the end of what is already in the result;
// this needs the matches in order and without overlap.
std::string neutralize(std::string_view text, const Regex& tags) {
    std::vector<Regex::Match> matches = tags.matches(text);
    if (matches.empty()) return std::string(text);
    std::string result;
    // Each look-alike sign takes three bytes in UTF-8 where the bracket took one, so a tag with
    // its two brackets grows by 4 bytes.
    result.reserve(text.size() + 4 * matches.size());
    std::size_t copied = 0;
    for (const Regex::Match& match : matches) {
        result.append(text.substr(copied, match.begin - copied));
        for (char c : text.substr(match.begin, match.end - match.begin)) {
            if (c == '<') result += "‹";
            else if (c == '>') result += "›";
            else result += c;
        }
        copied = match.end;
    }
    result.append(text.substr(copied));
    return result;
}

// The last two patterns overlap: 18 digits fit both, but an identity number ending in X is caught
// by the first of them alone.
const std::vector<Regex>& secretPatterns() {
    static const std::vector<Regex> patterns = [] {
        std::vector<Regex> compiled;
        for (const char* pattern : {
                 // PEM private-key block, to its end marker or to the end of the text
                 R"(-----BEGIN [A-Z ]*PRIVATE KEY-----[\s\S]*?(?:-----END [A-Z ]*PRIVATE KEY-----|\z))",
                 // language-model vendors' secret keys, Anthropic's with their "ant" tag
                 R"(\bsk-(?:ant-)?[A-Za-z0-9_\-]{16,})",
                 // cloud access-key identifier
                 R"(\bAKIA[0-9A-Z]{16}\b)",
                 // code-hosting access tokens
                 R"(\bgh[pousr]_[A-Za-z0-9]{30,}\b)",
                 // team-chat tokens
                 R"(\bxox[abprs]-[A-Za-z0-9\-]{10,})",
                 // JSON Web Token: header and payload both start with the encoding of {"
                 R"(\beyJ[A-Za-z0-9_\-]{8,}\.eyJ[A-Za-z0-9_\-]{8,}\.[A-Za-z0-9_\-]{8,})",
                 R"((?i)\b(password|passwd|pwd|secret|token|api[_-]?key)\s*[:=]\s*\S+)",
                 // resident identity number
                 R"(\b\d{17}[\dXx]\b)",
                 // payment card number
                 R"(\b(?:\d[ -]?){13,19}\b)",
             })
            compiled.emplace_back(pattern);
        return compiled;
    }();
    return patterns;
}

std::string redactSecrets(std::string_view text) {
    std::string result(text);
    // Each pattern runs on the result of the one before. In "token=" followed by a vendor key, the
    // key becomes the marker first, then the settings pattern takes "token=" and the marker
    // together, leaving a single marker.
    for (const Regex& pattern : secretPatterns()) result = pattern.replacingAll(result, redactionMarker);
    return result;
}

DictationContext context(const DictationContext& context) {
    // Starts from an empty context and fills it field by field, so a field added to the type stays
    // at its default until it is handled here.
    DictationContext safe;
    safe.appName = redactedAndNeutralized(context.appName);
    safe.bundleID = context.bundleID;
    safe.windowTitle = redactedAndNeutralized(context.windowTitle);
    safe.url = strippedAddress(context.url);
    safe.textBefore = redactedAndNeutralized(context.textBefore);
    safe.textAfter = redactedAndNeutralized(context.textAfter);
    safe.selectedText = redactedAndNeutralized(context.selectedText);
    return safe;
}

} // namespace tarvish::Untrusted
