#pragma once

#include <string>
#include <string_view>

namespace tarvish {

// The text without leading and trailing white space and line breaks (Unicode separators, tab, line
// feed, vertical tab, form feed, carriage return and next line).
std::string trimmed(std::string_view text);

// The text without leading and trailing blanks (tab and Unicode space separators); line breaks stay.
std::string trimmedBlanks(std::string_view text);

} // namespace tarvish
