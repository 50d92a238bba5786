#pragma once

#include <string>
#include <string_view>

// How dictionary terms are told apart. The same term with white space around it, in another letter
// case or in another Unicode normalisation form (an accent composed or as a combining mark) is one
// term; each term keeps the spelling it was stored with, and only comparisons use its key.
namespace tarvish::DictionaryTerm {

// Trimmed of white space and line breaks, lower-cased, in normalisation form C.
std::string key(std::string_view term);

// U+000A to U+000D, U+0085, U+2028 and U+2029.
bool isLineBreak(char32_t scalar);
// A term with a line break in it, which no dictionary takes: the dictionary is kept one term a line.
bool holdsLineBreak(std::string_view term);

} // namespace tarvish::DictionaryTerm
