/*
 * Looks up interface texts through an installed translator and formats what goes into them.
 * Lookups take the lock shared and replacing the translator takes it exclusively, so texts can be
 * translated on several threads at once. Filling and listing placeholders use the same matcher and
 * so agree on what a placeholder is.
 */
#include "TarvishCore/Support/Localization.h"

#include <fmt/format.h>

#include <mutex>
#include <shared_mutex>

namespace tarvish::L10n {

namespace {

std::shared_mutex translatorLock;
// Callers hold translatorLock for as long as they use the reference.
UseTranslator& installed() {
    static UseTranslator translator;
    return translator;
}

constexpr std::string_view textMark = "%@";
constexpr std::string_view integerMark = "%lld";

// Length of the placeholder that starts at `at`, or 0.
size_t placeholderAt(const std::string& pattern, size_t at) {
    std::string_view rest(pattern.data() + at, pattern.size() - at);
    if (rest.starts_with(textMark)) return textMark.size();
    if (rest.starts_with(integerMark)) return integerMark.size();
    return 0;
}

std::string toText(const Argument& argument) {
    if (const auto* text = std::get_if<std::string>(&argument)) return *text;
    return std::to_string(std::get<std::int64_t>(argument));
}

} // namespace

void setTranslator(UseTranslator translator) {
    std::unique_lock lock(translatorLock);
    installed() = std::move(translator);
}

void setTranslator(Translator translator) {
    // Wrapping an empty function would make a non-empty one that throws when called, so it is
    // passed on as no translator.
    if (!translator) return setTranslator(nullptr);
    setTranslator(UseTranslator([translator = std::move(translator)](std::string_view, const std::string& source) {
        return translator(source);
    }));
}

void setTranslator(std::nullptr_t) { setTranslator(UseTranslator()); }

std::string trIn(std::string_view use, const std::string& source) {
    // The lock is held while the translator runs, so a translator must not call setTranslator: it
    // would wait for itself.
    std::shared_lock lock(translatorLock);
    if (!installed()) return source;
    std::string translated = installed()(use, source);
    // An empty answer counts as no translation.
    return translated.empty() ? source : translated;
}

std::string tr(const std::string& source) { return trIn({}, source); }

std::string fill(const std::string& pattern, const std::vector<Argument>& arguments) {
    std::string result;
    size_t next = 0;
    for (size_t at = 0; at < pattern.size();) {
        size_t length = placeholderAt(pattern, at);
        // Placeholders beyond the last argument stay as written, and surplus arguments are
        // ignored. Inserted text is not scanned again: "%@ of %lld" with "%lld" and 3 gives "%lld
        // of 3".
        if (length == 0 || next >= arguments.size()) {
            result += pattern[at++];
            continue;
        }
        result += toText(arguments[next++]);
        at += length;
    }
    return result;
}

std::string decimal(double value, int places) { return fmt::format("{:.{}f}", value, places); }

std::string integer(std::int64_t value) {
    std::string digits = std::to_string(value);
    const size_t first = digits.front() == '-' ? 1 : 0;
    // Works from the right, so earlier positions stay valid after each insertion. For 1234567
    // commas go in at 4 and then 1, giving "1,234,567"; `first` keeps -123 from becoming "-,123".
    for (size_t at = digits.size(); at > first + 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

std::vector<std::string> placeholders(const std::string& pattern) {
    std::vector<std::string> found;
    for (size_t at = 0; at < pattern.size();) {
        size_t length = placeholderAt(pattern, at);
        if (length == 0) {
            ++at;
            continue;
        }
        found.emplace_back(pattern, at, length);
        at += length;
    }
    return found;
}

} // namespace tarvish::L10n
