/*
 * Reduces a term to the form that comparisons use and detects terms spanning lines, decoding to
 * scalars first so that a multi-byte break such as U+2028 is seen whole.
 */
#include "TarvishCore/Storage/DictionaryTerm.h"

#include "TarvishCore/Support/UnicodeText.h"

#include <algorithm>

namespace tarvish::DictionaryTerm {

std::string key(std::string_view term) {
    return UnicodeText::composedForm(UnicodeText::lowercased(UnicodeText::trimmingWhitespaceAndNewlines(term)));
}

bool isLineBreak(char32_t scalar) {
    return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

bool holdsLineBreak(std::string_view term) {
    const std::u32string scalars = UnicodeText::scalars(term);
    return std::any_of(scalars.begin(), scalars.end(), isLineBreak);
}

} // namespace tarvish::DictionaryTerm
