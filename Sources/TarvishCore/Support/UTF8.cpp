/*
 * Decodes the bytes one sequence at a time, copying well-formed ones unchanged and writing U+FFFD
 * for the others.
 */
#include "TarvishCore/Support/UTF8.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace tarvish {

std::string repairedUTF8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    // U8_NEXT counts in int32_t, so longer input goes in slices that do not split a sequence.
    constexpr std::size_t slice = 1u << 30;
    while (!bytes.empty()) {
        // Shortened below when the cut falls before a trail byte. A lead byte has at most three of
        // them, so going back at most four bytes moves the whole sequence to the next slice.
        std::size_t size = std::min(bytes.size(), slice);
        while (size < bytes.size() && size > slice - 4 && U8_IS_TRAIL(static_cast<std::uint8_t>(bytes[size]))) --size;
        const auto* units = reinterpret_cast<const std::uint8_t*>(bytes.data());
        const auto end = static_cast<std::int32_t>(size);
        for (std::int32_t offset = 0; offset < end;) {
            const std::int32_t start = offset;
            UChar32 codePoint;
            U8_NEXT(units, offset, end, codePoint);
            if (codePoint < 0)
                text += "\xEF\xBF\xBD";
            else
                text.append(bytes.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
        }
        bytes.remove_prefix(size);
    }
    return text;
}

} // namespace tarvish
