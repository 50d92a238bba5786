#pragma once

#include <cstdint>
#include <functional>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tarvish::L10n {

// Interface texts are written in Chinese in the code and looked up under that text. An inserted text
// is written "%@" and an inserted integer "%lld"; the arguments fill them in order.
using Translator = std::function<std::string(const std::string& source)>;
// Told the use a text was looked up for as well: empty for the one shared use (see trIn).
using UseTranslator = std::function<std::string(std::string_view use, const std::string& source)>;

// The application routes lookups to its Qt translator; without one the source text is used.
void setTranslator(Translator translator);
void setTranslator(UseTranslator translator);
void setTranslator(std::nullptr_t);

std::string tr(const std::string& source);
// A source text that needs another translation in one use (the Dictionary's import button, a verb,
// against an entry's origin badge, a participle) is looked up under the name of that use.
std::string trIn(std::string_view use, const std::string& source);

// Shown as written in every interface language: a language's own name in the language picker.
constexpr const char* untranslated(const char* text) { return text; }

// Marks a source text that is kept (in a table, a constant) and translated where it is shown, so that
// the translation check knows it for an interface text.
constexpr const char* noop(const char* source) { return source; }

using Argument = std::variant<std::string, std::int64_t>;
std::string fill(const std::string& pattern, const std::vector<Argument>& arguments);

template <typename... Arguments>
std::string tr(const std::string& source, Arguments&&... arguments) {
    return fill(tr(source), {Argument(std::forward<Arguments>(arguments))...});
}

// Numbers as the interface writes them, whatever the desktop's locale says: both interface languages,
// Chinese and English, write a decimal point and group thousands with commas. `decimal(1.25, 1)` is
// "1.3"; `integer(-12345)` is "-12,345".
std::string decimal(double value, int places);
std::string integer(std::int64_t value);

// The placeholders of a pattern in order ("%@", "%lld"), for checking translations.
std::vector<std::string> placeholders(const std::string& pattern);

} // namespace tarvish::L10n
