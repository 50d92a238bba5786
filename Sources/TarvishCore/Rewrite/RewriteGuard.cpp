/*
 * Judges a model's reply by text comparison alone, with no further request. isBad() looks at the
 * form of the reply and its length against the source, while drifted() looks at its vocabulary.
 * For that, tokens() cuts the reply and the known texts in the same way, so that case and width
 * variants compare equal.
 */
#include "TarvishCore/Rewrite/RewriteGuard.h"

#include "TarvishCore/Engine/EditLearner.h"
#include "TarvishCore/Rewrite/TextNorm.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <utility>

namespace tarvish::RewriteGuard {

namespace {

// An entry without its closing bracket also matches a tag that carries attributes.
constexpr std::array<std::string_view, 6> echoedTags{"<A>",          "</A>",      "<B>",
                                                     "<transcript", "<context>", "<before_cursor"};

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isASCIILetterOrDigit(std::string_view character) {
    if (character.size() != 1) return false;
    char c = character.front();
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isDigits(std::string_view token) {
    return !token.empty() && std::all_of(token.begin(), token.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A known ASCII word that is only a few edits away.
bool nearlyKnown(std::string_view token, const std::vector<std::string>& near) {
    // The tolerance grows with the longer word: 6 letters allow 2 edits, 5 allow 1, and 2 still
    // allow 1. An edit distance is never smaller than the gap in length, so the first test merely
    // saves the costlier comparison for words such as 2 against 5 letters.
    const std::size_t a = token.size();
    for (const std::string& known : near) {
        const std::size_t b = known.size();
        const std::size_t m = std::max(a, b);
        if ((a > b ? a - b : b - a) > m / 2) continue;
        const std::size_t allowed = m > 2 ? m / 3 : 1;
        if (EditLearner::levenshtein(token, known) <= allowed) return true;
    }
    return false;
}

} // namespace

bool isBad(std::string_view reply, std::string_view source) {
    if (UnicodeText::trimmingWhitespaceAndNewlines(reply).empty()) return true;
    for (std::string_view tag : echoedTags)
        if (reply.find(tag) != std::string_view::npos) return true;
    const std::size_t r = UnicodeText::characterCount(TextNorm::normalized(reply));
    const std::size_t s = UnicodeText::characterCount(TextNorm::normalized(source));
    // A source of 12 characters allows 16 + 30 = 46. The constant part leaves short dictations
    // room for punctuation and spelled-out words, where the factor alone would allow almost
    // nothing.
    return r > static_cast<std::size_t>(static_cast<double>(s) * 1.4) + 30;
}

std::vector<std::string> tokens(std::string_view text) {
    const std::string folded = UnicodeText::lowercased(UnicodeText::nfkc(text));
    std::vector<std::string> result;
    std::string word;
    for (std::string_view character : UnicodeText::characters(folded)) {
        if (isASCIILetterOrDigit(character)) {
            word += character;
            continue;
        }
        if (!word.empty()) result.push_back(std::exchange(word, {}));
        std::optional<char32_t> first = UnicodeText::scalarAt(character, 0);
        // Spaces and punctuation end a word but yield no token: "用Python3写" gives "用", "python3",
        // "写". A letter outside ASCII ends a word too, so "café" gives "caf" and "é".
        if (first && UnicodeText::isLetter(*first)) result.emplace_back(character);
    }
    if (!word.empty()) result.push_back(std::move(word));
    return result;
}

bool drifted(std::string_view reply, const std::vector<std::string>& sources,
             const std::vector<std::string>& allowed) {
    const std::vector<std::string> out = tokens(reply);
    // Four unmatched words are needed below, so a shorter reply could not drift anyway.
    if (out.size() < 4) return false;
    std::unordered_set<std::string> known;
    for (const auto* texts : {&sources, &allowed})
        for (const std::string& text : *texts)
            for (std::string& token : tokens(text)) known.insert(std::move(token));
    std::vector<std::string> near;
    // Single characters stay out: with one edit allowed, any of them would match any other.
    for (const std::string& token : known)
        if (token.size() >= 2 && isASCII(token)) near.push_back(token);

    // Both limits must be met: 4 unmatched of 7 drift (8 > 7), but 3 of 4 do not, being too few.
    std::size_t unmatched = 0;
    for (const std::string& token : out) {
        if (known.contains(token) || isDigits(token)) continue;
        if (token.size() >= 2 && isASCII(token) && nearlyKnown(token, near)) continue;
        ++unmatched;
    }
    // More than half, compared exactly: 5 of 10 is not more than half.
    return unmatched >= 4 && 2 * unmatched > out.size();
}

} // namespace tarvish::RewriteGuard
