#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvish::UTF16 {

// Lengths and cuts of UTF-8 text measured as the platform APIs of the other side count: in UTF-16
// code units. A cut never splits a character, so it may keep one unit less than asked for.

std::int64_t length(std::string_view utf8);
// How many code points it holds.
std::int64_t characterCount(std::string_view utf8);
// At most the first (last) `units` UTF-16 code units of the text.
std::string prefix(std::string_view utf8, std::int64_t units);
std::string suffix(std::string_view utf8, std::int64_t units);

} // namespace tarvish::UTF16
