/*
 * Folds only A to Z, byte by byte and without the locale, so the bytes of other UTF-8 characters
 * pass unchanged and a text keeps its length.
 */
#include "TarvishCore/Support/AsciiCase.h"

namespace tarvish {

namespace {
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
} // namespace

std::string asciiLowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = lower(c);
    return result;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool endsWithIgnoringAsciiCase(std::string_view text, std::string_view suffix) {
    // The size test must come first: with a longer suffix the subtraction would wrap.
    return text.size() >= suffix.size() && equalsIgnoringAsciiCase(text.substr(text.size() - suffix.size()), suffix);
}

} // namespace tarvish
