/*
 * Walks once over the characters of a text and records the pieces as byte ranges into it, not as
 * copies. Characters are classified beforehand, so the walk only has to compare lengths and kinds,
 * and a remainder left after it is either kept or merged. Strings are built at the very end, which
 * lets a merge recover the white space between two pieces by moving a single offset.
 */
#include "TarvishCore/Engine/Chunking.h"

#include "TarvishCore/Support/UnicodeText.h"

#include <algorithm>
#include <array>

namespace tarvish::Chunking {

namespace {

enum class Kind { sentenceEnd, softBreak, other };

constexpr std::array<std::string_view, 7> sentenceEnds{"。", "！", "？", "!", "?", ".", "\n"};
constexpr std::array<std::string_view, 4> softBreaks{"，", ",", "、", " "};

// Characters compare by canonical equivalence; the marks themselves are already in canonical form.
Kind kindOf(std::string_view character) {
    const std::string canonical = UnicodeText::canonicalForm(character);
    auto isOneOf = [&](const auto& marks) { return std::find(marks.begin(), marks.end(), canonical) != marks.end(); };
    if (isOneOf(sentenceEnds)) return Kind::sentenceEnd;
    if (isOneOf(softBreaks)) return Kind::softBreak;
    return Kind::other;
}

struct Range {
    std::size_t begin;
    std::size_t end;
};

} // namespace

std::vector<std::string> pieces(std::string_view text, std::size_t target) {
    const std::vector<std::string_view> characters = UnicodeText::characters(text);
    std::vector<Kind> kinds;
    kinds.reserve(characters.size());
    for (std::string_view character : characters) kinds.push_back(kindOf(character));
    // Turns a character index into a byte offset; the index one past the last character gives the
    // end of the text.
    auto offsetOf = [&](std::size_t index) {
        return index < characters.size() ? static_cast<std::size_t>(characters[index].data() - text.data())
                                         : text.size();
    };
    auto trimmed = [&](std::size_t from, std::size_t to) {
        const std::size_t begin = offsetOf(from);
        const std::string_view kept =
            UnicodeText::trimmingWhitespaceAndNewlines(text.substr(begin, offsetOf(to) - begin));
        const auto keptBegin = static_cast<std::size_t>(kept.data() - text.data());
        return Range{keptBegin, keptBegin + kept.size()};
    };

    // The current piece is always the run of characters [start, index] of the text.
    std::vector<Range> finished;
    std::size_t start = 0;
    for (std::size_t index = 0; index < characters.size(); ++index) {
        const std::size_t end = index + 1;
        const std::size_t count = end - start;
        // Lengths count characters, not bytes. With a target of 1800, a sentence end at character
        // 1799 is passed over and one at 1800 closes the piece.
        if (count >= target && kinds[index] == Kind::sentenceEnd) {
            finished.push_back(trimmed(start, end));
            start = end;
        } else if (count >= 2 * target) {
            // The search runs backwards and leaves the break with the earlier piece. With a target
            // of 10 and the last comma at character 18, the walk reaches 20, cuts after 18, and
            // the other two characters begin the next piece.
            std::size_t cut = end;
            while (cut > start && kinds[cut - 1] != Kind::softBreak) --cut;
            if (cut > start) {
                finished.push_back(trimmed(start, cut));
                start = cut;
            } else {
                finished.push_back({offsetOf(start), offsetOf(end)});
                start = end;
            }
        }
    }

    const Range rest = trimmed(start, characters.size());
    if (rest.end > rest.begin) {
        const std::size_t restCount = UnicodeText::characterCount(text.substr(rest.begin, rest.end - rest.begin));
        // With a target of 1800 a remainder of 599 characters is joined and one of 600 stands
        // alone. A short text with no finished piece remains a piece of its own.
        if (restCount < target / 3 && !finished.empty()) {
            // Joined through the text itself, so the blank or line break between them is kept and no two
            // words run together.
            Range& last = finished.back();
            // A last piece that was trimmed to nothing has no text to extend, so the remainder
            // takes its place.
            if (last.end == last.begin) last = rest;
            else last.end = rest.end;
        } else {
            finished.push_back(rest);
        }
    }

    std::vector<std::string> result;
    for (const Range& range : finished)
        if (range.end > range.begin) result.emplace_back(text.substr(range.begin, range.end - range.begin));
    return result;
}

} // namespace tarvish::Chunking
