#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace tarvish::L10n {

// Interface texts are written in Chinese in the code and looked up under that text. An inserted text
// is written "%@" and an inserted integer "%lld"; the arguments fill them in order.
using Translator = std::function<std::string(const std::string& source)>;

// The application routes lookups to its Qt translator; without one the source text is used.
void setTranslator(Translator translator);

std::string tr(const std::string& source);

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
