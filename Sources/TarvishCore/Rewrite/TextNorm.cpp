/*
 * Reduces text to a comparison key, folding first and filtering last: "Go, 2!" becomes "go2", and
 * text of punctuation alone becomes an empty string.
 */
#include "TarvishCore/Rewrite/TextNorm.h"

#include "TarvishCore/Support/UnicodeText.h"

#include <algorithm>

namespace tarvish::TextNorm {

std::string normalized(std::string_view text) {
    std::u32string kept = UnicodeText::scalars(UnicodeText::lowercased(UnicodeText::nfkc(text)));
    std::erase_if(kept, [](char32_t scalar) {
        return !UnicodeText::isLetter(scalar) && !UnicodeText::isMark(scalar) && !UnicodeText::isNumber(scalar);
    });
    return UnicodeText::utf8(kept);
}

} // namespace tarvish::TextNorm
