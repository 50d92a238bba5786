#include "TarvishCore/Storage/WordCount.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tarvish::WordCount {

namespace {

bool countsAlone(UChar32 c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3040 && c <= 0x30FF) || (c >= 0xAC00 && c <= 0xD7AF);
}

bool isAlphanumeric(UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

} // namespace

int count(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int words = 0;
    bool inWord = false;
    for (int32_t offset = 0; offset < length;) {
        UChar32 c;
        U8_NEXT(bytes, offset, length, c);
        if (c >= 0 && countsAlone(c)) {
            ++words;
            inWord = false;
        } else if (c >= 0 && isAlphanumeric(c)) {
            if (!inWord) ++words;
            inWord = true;
        } else {
            inWord = false;
        }
    }
    return words;
}

} // namespace tarvish::WordCount
