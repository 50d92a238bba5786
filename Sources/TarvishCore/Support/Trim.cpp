/*
 * Cuts characters that a predicate accepts off both ends of UTF-8 text, decoding whole code points
 * with ICU's macros. The two public functions differ only in the predicate: for "\t a\n", trimmed
 * gives "a" and trimmedBlanks gives "a\n".
 */
#include "TarvishCore/Support/Trim.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tarvish {

namespace {

bool isBlank(UChar32 c) { return c == 0x09 || u_charType(c) == U_SPACE_SEPARATOR; }

bool isWhitespaceOrNewline(UChar32 c) {
    // These are control characters to Unicode, so the separator categories below do not cover
    // them.
    if ((c >= 0x09 && c <= 0x0D) || c == 0x85) return true;
    const auto category = u_charType(c);
    return category == U_SPACE_SEPARATOR || category == U_LINE_SEPARATOR || category == U_PARAGRAPH_SEPARATOR;
}

template <typename Predicate>
std::string trimmedWhere(std::string_view text, Predicate trims) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // A malformed sequence decodes to a negative value and ends the trimming, so it is kept.
        if (c < 0 || !trims(c)) break;
        start = next;
    }
    int32_t end = length;
    // Stops at start, so text made only of trimmed characters gives an empty string.
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, 0, previous, c);
        if (c < 0 || !trims(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)));
}

} // namespace

std::string trimmed(std::string_view text) { return trimmedWhere(text, isWhitespaceOrNewline); }

std::string trimmedBlanks(std::string_view text) { return trimmedWhere(text, isBlank); }

} // namespace tarvish
