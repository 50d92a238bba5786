/*
 * Compares a dictated text with what later stands in the field, by cutting both into characters
 * and filling edit-distance tables. locateSpan finds the stretch of the field closest to the
 * inserted text, classify judges from the distance and the shared ends whether a change is small,
 * and split follows the edit script once to build three partly edited texts. All of them divide
 * characters into layout, punctuation marks and content; locating and measuring drop the layout
 * first. No state is kept between calls, so their order is free.
 */
#include "TarvishCore/Engine/EditLearner.h"

#include "TarvishCore/Support/UnicodeText.h"
#include "TarvishCore/System/PasteKeyTable.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <vector>

namespace tarvish::EditLearner {

namespace {

// One user-perceived character: its text, its canonical form for comparing, and its first scalar,
// whose properties are the character's.
struct Character {
    // A view, not a copy: the text the characters were cut from must outlive them.
    std::string_view text;
    std::string canonical;
    char32_t scalar;

    bool operator==(const Character& other) const { return canonical == other.canonical; }
};

using Characters = std::vector<Character>;

Characters charactersOf(std::string_view text) {
    Characters result;
    for (std::string_view character : UnicodeText::characters(text))
        result.push_back({character, UnicodeText::canonicalForm(character),
                          UnicodeText::scalarAt(character, 0).value_or(U'\uFFFD')});
    return result;
}

// Besides white space this takes in box-drawing and block characters, U+2500 to U+259F. Unicode
// classes them as symbols, so without this range a frame drawn around the text would count as
// changed punctuation.
bool isLayout(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) || (c >= 0x2500 && c <= 0x259F) ||
           c == 0x23F5;
}
bool isPunctuationMark(char32_t c) {
    return !isLayout(c) && (U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}
// Defined as the remainder, so the three classes never overlap and leave no gap: a scalar need not
// be a letter or digit to be content.
bool isContent(char32_t c) { return !isLayout(c) && !isPunctuationMark(c); }
bool isCJK(char32_t c) { return (c >= 0x3000 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF); }
bool isLetterOrNumber(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}
// Narrower than isPunctuationMark, as symbols are left out. words trims with it, so a closing full
// stop goes while the $ of $5 stays.
bool isGeneralPunctuation(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_P_MASK) != 0; }
bool isAsciiLetterOrDigit(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}
bool isLineBreak(char32_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

Characters withoutLayout(const Characters& characters) {
    Characters result;
    for (const Character& character : characters)
        if (!isLayout(character.scalar)) result.push_back(character);
    return result;
}

// Two rows are enough, because a cell needs only the row above and its left neighbour. After each
// swap `previous` is the row just filled, which is why the answer is read from it.
template <typename Element>
std::size_t distance(const std::vector<Element>& from, const std::vector<Element>& to) {
    if (from.empty()) return to.size();
    if (to.empty()) return from.size();
    std::vector<std::size_t> previous(to.size() + 1);
    std::vector<std::size_t> current(to.size() + 1);
    std::iota(previous.begin(), previous.end(), std::size_t{0});
    for (std::size_t i = 1; i <= from.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= to.size(); ++j) {
            std::size_t substitution = previous[j - 1] + (from[i - 1] == to[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous[to.size()];
}

// --- the edit script

enum class Step { same, remove, insert };
// Points into the Characters given to editScript, which must therefore outlive the script.
struct Op {
    Step step;
    const Character* character;
};

// Keeps the whole table, unlike distance, because the walk back needs every row to tell which step
// led to a cost. With split's limit of 1500 characters a side that is at most 1501 x 1501 cells,
// about 18 MB with eight-byte sizes.
std::vector<Op> editScript(const Characters& a, const Characters& b) {
    const std::size_t rows = a.size() + 1;
    const std::size_t columns = b.size() + 1;
    std::vector<std::size_t> table(rows * columns);
    const auto at = [&](std::size_t i, std::size_t j) -> std::size_t& { return table[i * columns + j]; };
    for (std::size_t i = 0; i < rows; ++i) at(i, 0) = i;
    for (std::size_t j = 0; j < columns; ++j) at(0, j) = j;
    for (std::size_t i = 1; i < rows; ++i)
        for (std::size_t j = 1; j < columns; ++j)
            at(i, j) = a[i - 1] == b[j - 1] ? at(i - 1, j - 1)
                                             : 1 + std::min({at(i - 1, j - 1), at(i - 1, j), at(i, j - 1)});

    std::vector<Op> backwards;
    std::size_t i = a.size();
    std::size_t j = b.size();
    // Where several steps explain the cost, a replacement goes before a lone removal, and that
    // before a lone insertion, so equal inputs give the same script.
    while (i > 0 || j > 0) {
        if (i > 0 && j > 0 && a[i - 1] == b[j - 1] && at(i, j) == at(i - 1, j - 1)) {
            backwards.push_back({Step::same, &a[i - 1]});
            --i, --j;
        } else if (i > 0 && j > 0 && at(i, j) == at(i - 1, j - 1) + 1) {
            backwards.push_back({Step::insert, &b[j - 1]}); // reversed below: the deletion comes first
            backwards.push_back({Step::remove, &a[i - 1]});
            --i, --j;
        } else if (i > 0 && (j == 0 || at(i, j) == at(i - 1, j) + 1)) {
            backwards.push_back({Step::remove, &a[i - 1]});
            --i;
        } else {
            backwards.push_back({Step::insert, &b[j - 1]});
            --j;
        }
    }
    return {backwards.rbegin(), backwards.rend()};
}

// Tokens that carry punctuation inside them, such as 3.14, node.js, R&D and e.g.
std::set<std::string> words(const Characters& text) {
    std::set<std::string> result;
    Characters piece;
    const auto finish = [&] {
        const auto hasMark = [](const Characters& characters) {
            return std::any_of(characters.begin(), characters.end(),
                               [](const Character& c) { return isPunctuationMark(c.scalar); });
        };
        const bool hasLetter = std::any_of(piece.begin(), piece.end(),
                                           [](const Character& c) { return isLetterOrNumber(c.scalar); });
        // The mark is looked for again after trimming: "end." loses its full stop and is dropped,
        // while "node.js," is kept as "node.js". The letter test keeps out pieces made of marks
        // alone.
        if (hasMark(piece) && hasLetter) {
            auto first = piece.begin();
            auto last = piece.end();
            while (first != last && isGeneralPunctuation(first->scalar)) ++first;
            while (last != first && isGeneralPunctuation((last - 1)->scalar)) --last;
            Characters trimmed(first, last);
            if (hasMark(trimmed)) {
                std::string canonical;
                for (const Character& c : trimmed) canonical += c.canonical;
                result.insert(canonical);
            }
        }
        piece.clear();
    };
    for (const Character& character : text) {
        if (isLayout(character.scalar) || isCJK(character.scalar))
            finish();
        else
            piece.push_back(character);
    }
    finish();
    return result;
}

std::optional<std::string> unlessEqual(const std::string& text, std::string_view before) {
    if (UnicodeText::canonicallyEquivalent(text, before)) return std::nullopt;
    return text;
}

// Sorting makes the key depend on which marks changed and not on where. Repeated marks stay, so
// two commas differ from one.
std::string sortedMarks(std::vector<std::string_view> marks) {
    std::sort(marks.begin(), marks.end(),
              [](std::string_view a, std::string_view b) { return UnicodeText::scalars(a) < UnicodeText::scalars(b); });
    std::string text;
    for (std::string_view mark : marks) text += mark;
    return text;
}

// --- locating the inserted text

// The characters without their layout, each run of layout made one blank or nothing.
std::string clean(const Characters& characters) {
    std::string text;
    std::size_t index = 0;
    while (index < characters.size()) {
        if (!isLayout(characters[index].scalar)) {
            text += characters[index++].text;
            continue;
        }
        const std::size_t runStart = index;
        bool plainBlanks = true;
        for (; index < characters.size() && isLayout(characters[index].scalar); ++index) {
            const char32_t c = characters[index].scalar;
            if (isLineBreak(c) || !u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE)) plainBlanks = false;
        }
        // Layout at either end gives nothing; this also keeps the next line from reading beyond
        // the characters.
        if (runStart == 0 || index == characters.size()) continue;
        // Plain blanks shrink to one blank. A run with a line break or drawn character gives a
        // blank only if neither neighbour is CJK: "foo" and "bar" on two lines become "foo bar",
        // while CJK text wrapped over two lines is joined directly.
        if (plainBlanks || (!isCJK(characters[runStart - 1].scalar) && !isCJK(characters[index].scalar))) text += ' ';
    }
    return text;
}

struct Alignment {
    std::string text;
    std::size_t cost;
    std::size_t start;
    std::size_t end;
};

// Approximate substring search. `start` carries along where the match behind each cell began,
// which spares a full table and a walk back; `positions` leads from the layout-free characters to
// offsets in the whole field.
std::optional<Alignment> align(const Characters& needle, const Characters& field, std::size_t from, std::size_t to) {
    std::vector<std::size_t> positions;
    Characters text;
    for (std::size_t index = from; index < to; ++index)
        if (!isLayout(field[index].scalar)) {
            positions.push_back(index);
            text.push_back(field[index]);
        }
    if (text.empty()) return std::nullopt;

    const std::size_t width = text.size() + 1;
    std::vector<std::size_t> previousCost(width), previousStart(width), cost(width), start(width);
    // A zero first row lets the match begin at any character without paying for the text ahead of
    // it.
    for (std::size_t k = 0; k < width; ++k) {
        previousCost[k] = 0;
        previousStart[k] = k;
    }
    for (std::size_t j = 1; j <= needle.size(); ++j) {
        cost[0] = j;
        start[0] = 0;
        for (std::size_t k = 1; k < width; ++k) {
            const std::size_t diagonal = previousCost[k - 1] + (needle[j - 1] == text[k - 1] ? 0 : 1);
            const std::size_t up = previousCost[k] + 1;
            const std::size_t left = cost[k - 1] + 1;
            // On equal cost, pairing two characters wins, then dropping a needle character, then
            // passing over a field character. The start must come from the same cell as the cost.
            if (diagonal <= up && diagonal <= left) {
                cost[k] = diagonal;
                start[k] = previousStart[k - 1];
            } else if (left < up) {
                cost[k] = left;
                start[k] = start[k - 1];
            } else {
                cost[k] = up;
                start[k] = previousStart[k];
            }
        }
        std::swap(previousCost, cost);
        std::swap(previousStart, start);
    }
    // The match may also end anywhere, so the cheapest cell of the last row marks its end, the
    // earliest one on a tie.
    std::size_t w = 1;
    for (std::size_t k = 2; k < width; ++k)
        if (previousCost[k] < previousCost[w]) w = k;
    std::size_t s = previousStart[w];
    // If the cheapest path drops every needle character, it covers nothing in the field.
    if (s >= w) return std::nullopt;

    // Completes words that the match cut, but only across characters that touch in the field.
    // "cat" in "a cats" matches at cost 0 and widens to "cats", offsets 2 to 6; the blank keeps
    // the "a" out. The cost is not raised for the added characters.
    const auto joinedWord = [&](std::size_t left, std::size_t right) {
        return isAsciiLetterOrDigit(text[left].scalar) && isAsciiLetterOrDigit(text[right].scalar) &&
               positions[left] + 1 == positions[right];
    };
    while (s > 0 && joinedWord(s - 1, s)) --s;
    std::size_t e = w;
    while (e < text.size() && joinedWord(e - 1, e)) ++e;

    const Characters span(field.begin() + static_cast<std::ptrdiff_t>(positions[s]),
                          field.begin() + static_cast<std::ptrdiff_t>(positions[e - 1] + 1));
    return Alignment{clean(span), previousCost[w], positions[s], positions[e - 1] + 1};
}

} // namespace

Verdict classify(std::string_view inserted, std::string_view edited) {
    if (edited.empty() || UnicodeText::canonicallyEquivalent(inserted, edited)) return Verdict::unchanged;
    const Characters before = withoutLayout(charactersOf(inserted));
    const Characters after = withoutLayout(charactersOf(edited));
    if (before == after) return Verdict::layoutOnly;

    const std::size_t c = before.size();
    const std::size_t d = after.size();
    const std::size_t sizeChange = c > d ? c - d : d - c;
    // Short texts get a fixed allowance, longer ones half their length. The size is checked first
    // because it is cheap and spares the distance table for very unequal texts.
    if (sizeChange > (c <= 23 ? 12 : c / 2)) return Verdict::tooLarge;
    const std::size_t f = distance(before, after);
    if (f > (c <= 11 ? 6 : c / 2)) return Verdict::tooLarge;

    const std::size_t n = std::min(c, d);
    std::size_t p = 0;
    while (p < n && before[p] == after[p]) ++p;
    // The suffix may use only what the prefix left, or characters would count twice: from "aa" to
    // "aaa" the prefix takes 2 and the suffix 0.
    std::size_t s = 0;
    while (s < n - p && before[c - 1 - s] == after[d - 1 - s]) ++s;

    // A short text passes if both ends survive, as in "cat" to "cut", or if the shared ends make
    // up half of it.
    if (c <= 23) return (p > 0 && s > 0) || p + s >= c / 2 ? Verdict::correction : Verdict::tooLarge;
    // A longer text fails here only on both counts: with 30 characters, fewer than 12 shared at
    // the ends and at least 5 edits.
    return p + s < (2 * c) / 5 && f >= 5 ? Verdict::tooLarge : Verdict::correction;
}

bool isTerminal(const std::optional<std::string>& bundleID) { return PasteKeyTable::isTerminal(bundleID); }

Split split(std::string_view before, std::string_view after) {
    const Characters from = charactersOf(before);
    const Characters to = charactersOf(after);
    // Bounds the edit table; the empty result reads the same as no edit.
    if (from.size() > 1500 || to.size() > 1500) return {};

    std::string content, punctuation, both;
    std::vector<std::string_view> removed, added;
    // Each text undoes the changes it does not cover: removed characters are put back, inserted
    // ones left out. From "a, b" to "a. c", content is "a, c", punctuation "a. b", both "a. c",
    // and the key below "-,+.". Layout changes are undone in all three.
    for (const Op& op : editScript(from, to)) {
        const std::string_view c = op.character->text;
        const char32_t scalar = op.character->scalar;
        switch (op.step) {
        case Step::same:
            content += c;
            punctuation += c;
            both += c;
            break;
        case Step::remove:
            if (!isContent(scalar)) content += c;
            if (!isPunctuationMark(scalar)) punctuation += c;
            if (isLayout(scalar)) both += c;
            if (isPunctuationMark(scalar)) removed.push_back(c);
            break;
        case Step::insert:
            if (isContent(scalar)) content += c;
            if (isPunctuationMark(scalar)) punctuation += c;
            if (!isLayout(scalar)) both += c;
            if (isPunctuationMark(scalar)) added.push_back(c);
            break;
        }
    }

    Split result{.content = unlessEqual(content, before),
                 .punctuation = unlessEqual(punctuation, before),
                 .both = unlessEqual(both, before),
                 .touchesWord = false,
                 .punctuationKey = std::nullopt};
    // Only tokens new to the edited text count: "node js" to "node.js" sets the flag, the reverse
    // does not.
    const std::set<std::string> earlier = words(from);
    for (const std::string& word : words(to))
        if (!earlier.contains(word)) result.touchesWord = true;
    if (!removed.empty() || !added.empty()) {
        std::string key;
        if (!removed.empty()) key += "-" + sortedMarks(removed);
        if (!added.empty()) key += "+" + sortedMarks(added);
        result.punctuationKey = key;
    }
    return result;
}

std::optional<Match> locateSpan(std::string_view inserted, std::string_view field, std::optional<std::size_t> hint) {
    const Characters needle = withoutLayout(charactersOf(inserted));
    if (needle.empty() || needle.size() > 2000) return std::nullopt;
    const Characters haystack = charactersOf(field);
    const std::size_t m = haystack.size();
    // A needle of 100 characters gives 1700. A field of up to 3400 is then searched whole; one of
    // 10000 with hint 5000 is searched from 3300 to 6700 and from 6600 to 10000.
    const std::size_t o = 2 * needle.size() + 1500;

    std::vector<std::pair<std::size_t, std::size_t>> windows;
    if (m <= 2 * o) {
        windows.emplace_back(0, m);
    } else {
        if (hint) {
            // The hint may lie past the end of the field; clamping it and testing before the
            // subtraction keep the unsigned offsets in range.
            const std::size_t t = std::min(*hint, m);
            windows.emplace_back(t > o ? t - o : 0, std::min(t + o, m));
        }
        windows.emplace_back(m - 2 * o, m);
    }

    std::optional<Alignment> best;
    for (const auto& [from, to] : windows) {
        std::optional<Alignment> found = align(needle, haystack, from, to);
        // Strictly cheaper, so on a tie the window around the hint wins over the end of the field.
        if (found && (!best || found->cost < best->cost)) best = std::move(found);
        if (best && best->cost == 0) break;
    }
    if (!best) return std::nullopt;
    return Match{best->text, best->cost, best->start, best->end, m};
}

std::size_t levenshtein(std::string_view a, std::string_view b) {
    return distance(UnicodeText::characters(a), UnicodeText::characters(b));
}

} // namespace tarvish::EditLearner
