#pragma once

#include <string>
#include <string_view>

namespace tarvish {

// Letter-case helpers for identifiers, addresses and language tags, which are ASCII by nature.
std::string asciiLowercased(std::string_view text);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);
bool endsWithIgnoringAsciiCase(std::string_view text, std::string_view suffix);

} // namespace tarvish
