#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvish::UTF16 {

// Lengths and cuts of UTF-8 text measured as the platform APIs of the other side count: in UTF-16
// code units. A cut never splits a character, so it may keep one unit less than asked for.

std::int64_t length(std::string_view utf8);
// The UTF-16 length of the first `codePoints` characters.
std::int64_t offsetOfCharacter(std::string_view utf8, std::int64_t codePoints);
std::int64_t characterCount(std::string_view utf8);
// How many whole characters the first `units` UTF-16 code units hold.
std::int64_t characterOfOffset(std::string_view utf8, std::int64_t units);
// The characters from `start` up to `end` (clamped to the text).
std::string characters(std::string_view utf8, std::int64_t start, std::int64_t end);
// At most the first (last) `units` UTF-16 code units of the text.
std::string prefix(std::string_view utf8, std::int64_t units);
std::string suffix(std::string_view utf8, std::int64_t units);

} // namespace tarvish::UTF16
