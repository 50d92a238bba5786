/*
 * Measures and cuts UTF-8 text in UTF-16 code units. split decodes the text into characters with
 * their byte offsets and widths; the other functions add up widths and cut the original bytes at
 * an offset, so malformed bytes within the kept part stay as they were.
 */
#include "TarvishCore/Support/UTF16.h"

#include <unicode/utf8.h>

#include <vector>

namespace tarvish::UTF16 {

namespace {

// Each character's byte offset and UTF-16 width, in order. Malformed bytes count as one character.
struct Character {
    std::int32_t offset;
    int units;
};

std::vector<Character> split(std::string_view utf8) {
    std::vector<Character> result;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(utf8.data());
    const auto end = static_cast<std::int32_t>(utf8.size());
    for (std::int32_t offset = 0; offset < end;) {
        const std::int32_t start = offset;
        UChar32 codePoint;
        U8_NEXT(bytes, offset, end, codePoint);
        // Code points above U+FFFF take a surrogate pair. Malformed bytes decode to a negative
        // value and so count one unit.
        result.push_back({start, codePoint > 0xFFFF ? 2 : 1});
    }
    return result;
}

} // namespace

std::int64_t length(std::string_view utf8) {
    std::int64_t units = 0;
    for (const Character& character : split(utf8)) units += character.units;
    return units;
}

std::int64_t characterCount(std::string_view utf8) { return static_cast<std::int64_t>(split(utf8).size()); }

std::string prefix(std::string_view utf8, std::int64_t units) {
    std::int64_t kept = 0;
    for (const Character& character : split(utf8)) {
        // The first character that does not fit ends the prefix: "a" followed by U+1F600, cut to 2
        // units, gives "a".
        if (kept + character.units > units) return std::string(utf8.substr(0, static_cast<size_t>(character.offset)));
        kept += character.units;
    }
    return std::string(utf8);
}

std::string suffix(std::string_view utf8, std::int64_t units) {
    const auto all = split(utf8);
    std::int64_t kept = 0;
    for (auto character = all.rbegin(); character != all.rend(); ++character) {
        if (kept + character->units > units) {
            // In reverse order, character - 1 is the one that follows in the text, the last that
            // fitted. At rbegin nothing fitted, and the suffix is empty.
            const size_t start = character == all.rbegin() ? utf8.size() : static_cast<size_t>((character - 1)->offset);
            return std::string(utf8.substr(start));
        }
        kept += character->units;
    }
    return std::string(utf8);
}

} // namespace tarvish::UTF16
