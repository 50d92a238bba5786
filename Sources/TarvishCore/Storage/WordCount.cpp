/*
 * Counts in one pass over the scalars, with inWord telling whether the previous scalar belonged to
 * a run that is already counted.
 */
#include "TarvishCore/Storage/WordCount.h"

#include "TarvishCore/Support/UnicodeText.h"

namespace tarvish::WordCount {

namespace {

bool countsAlone(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0xAC00 && c <= 0xD7AF);
}

bool isAlphanumeric(char32_t c) {
    return UnicodeText::isLetter(c) || UnicodeText::isMark(c) || UnicodeText::isNumber(c);
}

} // namespace

int count(std::string_view text) {
    int words = 0;
    bool inWord = false;
    for (char32_t c : UnicodeText::scalars(text)) {
        if (countsAlone(c)) {
            ++words;
            // Ends any open run, so letters that follow start a new word: "a中b" counts 3.
            inWord = false;
        } else if (isAlphanumeric(c)) {
            if (!inWord) ++words;
            inWord = true;
        } else {
            inWord = false;
        }
    }
    return words;
}

} // namespace tarvish::WordCount
