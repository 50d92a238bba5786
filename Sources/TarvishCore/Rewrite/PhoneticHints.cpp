/*
 * Sorts the dictionary into terms compared by sound and terms compared by spelling, then tests the
 * transcript's Latin-letter words against both. `match` drives it: `prepare` builds the two
 * groups, near spellings of capitalised ordinary words are taken first, and what remains must pass
 * `isEnglish` and `isTypoOfEnglish` before `closestSounding` ranks the candidates. Both sides go
 * through the same `skeleton`, so a change to its rules shifts terms and heard words together.
 * Nothing is kept between calls except constant tables, the pattern and the system word list.
 */
#include "TarvishCore/Rewrite/PhoneticHints.h"

#include "TarvishCore/Engine/EditLearner.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <algorithm>
#include <array>
#include <optional>
#include <tuple>
#include <utility>

namespace tarvish::PhoneticHints {

namespace {

using UnicodeText::characterCount;
using UnicodeText::lowercased;

// Consulted before the word list, so these words count as English even when that list is empty.
// Only whole words are looked up here; stems are not.
const std::unordered_set<std::string_view>& commonEnglish() {
    static const std::unordered_set<std::string_view> words{
        "the",    "and",   "that",  "this",  "with",  "have",   "from",  "they",  "what",  "when",  "will",
        "your",   "about", "which", "their", "there", "would",  "could", "should", "think", "thing", "take",
        "make",   "like",  "just",  "know",  "time",  "tick",   "tech",  "talk",  "tell",  "text",  "test",
        "task",   "track", "trick", "ticket", "token", "top",   "tip",   "type",  "okay",  "yes",   "hello",
        "thanks", "please", "good", "great", "right", "need",   "want",  "work",  "code",  "data"};
    return words;
}

// Endings that `isEnglish` strips to reach a stem. The bare "d" serves short words: "used" minus
// "ed" leaves too little, but minus "d" it gives "use".
constexpr std::array<std::string_view, 8> suffixes{"s", "es", "ed", "d", "ing", "er", "ers", "ly"};

// Applied one after another, each to the result of the one before. They must run before single
// letters are mapped and "h" is dropped, or "ph" would end as "p" instead of "f".
constexpr std::array<std::pair<std::u32string_view, std::u32string_view>, 7> skeletonRewrites{{
    {U"ph", U"f"}, {U"ck", U"k"}, {U"qu", U"k"}, {U"ch", U"k"}, {U"sh", U"s"}, {U"th", U"t"}, {U"x", U"ks"},
}};

// Merges consonants that are easily confused by ear, so that "b" and "p", or "d" and "t", compare
// as equal.
char32_t soundOf(char32_t letter) {
    switch (letter) {
    case U'c': case U'q': case U'g': return U'k';
    case U'z': return U's';
    case U'v': case U'w': return U'f';
    case U'b': return U'p';
    case U'd': return U't';
    default: return letter;
    }
}

const UnicodeText::Regex& latinWord() {
    static const UnicodeText::Regex pattern("[A-Za-z][A-Za-z']+");
    return pattern;
}

bool isVowel(char c) { return std::string_view("aeiou").find(c) != std::string_view::npos; }

// Expects lower-case input, since `isVowel` knows only lower-case letters; "y" does not count as a
// vowel.
std::optional<char> firstVowel(std::string_view lowercasedWord) {
    auto found = std::find_if(lowercasedWord.begin(), lowercasedWord.end(), isVowel);
    if (found == lowercasedWord.end()) return std::nullopt;
    return *found;
}

bool isASCIIUpper(char c) { return c >= 'A' && c <= 'Z'; }

bool isASCIILetters(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return (c >= 'a' && c <= 'z') || isASCIIUpper(c); });
}

// Punctuation such as U+3002 lies outside both ranges, so a word next to an ideographic full stop
// does not count as touching CJK text.
bool isCJK(char32_t scalar) { return (scalar >= 0x3040 && scalar <= 0x30FF) || (scalar >= 0x3400 && scalar <= 0x9FFF); }

struct PhoneticTerm {
    std::string term;
    std::string lower;
    std::string skeleton;
};

struct KnownWordTerm {
    std::string term;  // a capitalised name that is also an ordinary word
    std::string lower;
};

// `lowercased` holds the accepted terms of both groups, which lets `match` skip a word that
// already is a term, whatever its case.
struct Terms {
    std::vector<PhoneticTerm> phonetic;
    std::vector<KnownWordTerm> knownWords;
    std::unordered_set<std::string> lowercased;

    bool empty() const { return phonetic.empty() && knownWords.empty(); }
};

Terms prepare(const std::vector<std::string>& dictionary, const WordList& words) {
    Terms terms;
    for (const std::string& entry : dictionary) {
        std::string term(UnicodeText::trimmingWhitespace(entry));
        // Only ASCII letters pass, so a byte count is a letter count here; terms with spaces,
        // digits or hyphens are left out.
        if (term.size() < 5 || !isASCIILetters(term)) continue;
        std::string lower = lowercased(term);
        if (!isEnglish(term, words)) {
            std::string sound = skeleton(term);
            // Fewer than three consonant sounds would match too much. This also guarantees the
            // non-empty skeleton that `closestSounding` relies on when it reads the first letter.
            if (sound.size() < 3) continue;
            // Must come before the push, which moves `lower` away.
            terms.lowercased.insert(lower);
            terms.phonetic.push_back({std::move(term), std::move(lower), std::move(sound)});
        } else if (isASCIIUpper(term.front())) {
            // An ordinary word written in lower case joins neither group and yields no hints.
            terms.lowercased.insert(lower);
            terms.knownWords.push_back({std::move(term), std::move(lower)});
        }
    }
    return terms;
}

// The phonetic term that sounds most like the word, if any sounds like it.
const PhoneticTerm* closestSounding(std::string_view word, const std::vector<PhoneticTerm>& terms) {
    const std::string lower = lowercased(word);
    const std::string sound = skeleton(word);
    if (sound.size() < 3) return nullptr;
    const std::optional<char> vowel = firstVowel(lower);

    // Ranked by skeleton distance, then skeletons that are prefixes of one another, then the same first
    // vowel, then dictionary order.
    using Rank = std::tuple<std::size_t, bool, bool, std::size_t>;
    // Points into `terms`, so the result is valid only as long as that vector is unchanged.
    const PhoneticTerm* best = nullptr;
    Rank bestRank;
    for (std::size_t index = 0; index < terms.size(); ++index) {
        const PhoneticTerm& candidate = terms[index];
        const std::string& other = candidate.skeleton;
        if (other.front() != sound.front()) continue;
        // A length difference above one already means an edit distance above one, so the costlier
        // computation is spared.
        if (std::max(other.size(), sound.size()) - std::min(other.size(), sound.size()) > 1) continue;
        const std::size_t d = EditLearner::levenshtein(other, sound);
        if (d > 1) continue;
        // Similar sound is not enough; the spelling must agree too. "Cubernetis" and "Kubernetes"
        // share the skeleton "kprnts" and differ in 2 of 10 letters, giving 0.2, well under the
        // limit.
        const double spelling = static_cast<double>(EditLearner::levenshtein(candidate.lower, lower)) /
                                static_cast<double>(std::max(candidate.lower.size(), lower.size()));
        if (spelling >= 0.6) continue;
        const bool notPrefix = !other.starts_with(sound) && !sound.starts_with(other);
        const bool vowelMismatch = vowel && firstVowel(candidate.lower) != vowel;
        // `false` sorts before `true`, so the flags are phrased as defects. The index makes every
        // rank distinct, and a tie goes to the earlier dictionary entry.
        const Rank rank{d, notPrefix, vowelMismatch, index};
        if (!best || rank < bestRank) {
            best = &candidate;
            bestRank = rank;
        }
    }
    return best;
}

} // namespace

WordList::WordList(std::string_view lines) {
    while (!lines.empty()) {
        // Without a final line feed `find` returns `npos`; both `min` calls keep the last line
        // within bounds.
        const std::size_t end = std::min(lines.find('\n'), lines.size());
        const std::string_view line = lines.substr(0, end);
        lines.remove_prefix(std::min(end + 1, lines.size()));
        if (line.empty()) continue;
        english_.insert(lowercased(line));
        if (std::optional<char32_t> first = UnicodeText::scalarAt(line, 0); first && UnicodeText::isLowercase(*first))
            common_.emplace(line);
    }
}

WordList WordList::load(const std::filesystem::path& path) {
    std::optional<std::string> content = Files::read(path);
    // With an empty list only the built-in words count as English, and no word counts as a typo.
    if (!content || !UnicodeText::isValidUTF8(*content)) return WordList();
    return WordList(*content);
}

const WordList& WordList::system() {
    static const WordList words = load(systemWordListPath);
    return words;
}

bool isEnglish(std::string_view word, const WordList& words) {
    const std::string w = lowercased(word);
    if (commonEnglish().contains(w) || words.isEnglishWord(w)) return true;
    if (w.ends_with("ies") && words.isEnglishWord(w.substr(0, w.size() - 3) + "y")) return true;
    const std::size_t length = characterCount(w);
    for (std::string_view suffix : suffixes) {
        // At least three characters must remain as the stem.
        if (!w.ends_with(suffix) || length <= suffix.size() + 2) continue;
        const std::string stem = w.substr(0, w.size() - suffix.size());
        // The added "e" restores one lost before the ending: "making" gives "mak", then "make".
        if (words.isEnglishWord(stem) || words.isEnglishWord(stem + "e")) return true;
    }
    return false;
}

bool isTypoOfEnglish(std::string_view word, const WordList& words) {
    const std::string w = lowercased(word);
    const std::vector<std::string_view> letters = UnicodeText::characters(w);
    if (letters.size() < 6) return false;
    // Drops each character in turn: "pleasse" without one "s" is "please", which counts if the
    // list has it in lower case.
    for (std::size_t skipped = 0; skipped < letters.size(); ++skipped) {
        std::string shorter;
        for (std::size_t i = 0; i < letters.size(); ++i)
            if (i != skipped) shorter += letters[i];
        if (words.isCommonWord(shorter)) return true;
    }
    return false;
}

std::string skeleton(std::string_view word) {
    std::u32string letters = UnicodeText::scalars(lowercased(word));
    std::erase_if(letters, [](char32_t scalar) { return !UnicodeText::isLetter(scalar); });
    for (const auto& [from, to] : skeletonRewrites) {
        std::u32string rewritten;
        for (std::size_t at = 0; at < letters.size();) {
            if (std::u32string_view(letters).substr(at).starts_with(from)) {
                rewritten += to;
                at += from.size();
            } else {
                rewritten += letters[at++];
            }
        }
        letters = std::move(rewritten);
    }
    std::u32string sound;
    for (char32_t letter : letters) {
        const char32_t mapped = soundOf(letter);
        if (std::u32string_view(U"aeiouyh").find(mapped) != std::u32string_view::npos) continue;
        // Compares with the last kept sound, so repeats merge even across a dropped vowel: "data"
        // becomes "t".
        if (sound.empty() || sound.back() != mapped) sound += mapped;
    }
    return UnicodeText::utf8(sound);
}

bool touchesCJK(std::string_view transcript, std::size_t begin, std::size_t end) {
    const std::optional<char32_t> before = UnicodeText::scalarBefore(transcript, begin);
    const std::optional<char32_t> after = UnicodeText::scalarAt(transcript, end);
    return (before && isCJK(*before)) || (after && isCJK(*after));
}

std::vector<Hint> match(std::string_view transcript, const std::vector<std::string>& dictionary,
                        const WordList& words) {
    const Terms terms = prepare(dictionary, words);
    if (terms.empty()) return {};
    std::vector<Hint> hints;
    auto hinted = [&](std::string_view word) {
        return std::any_of(hints.begin(), hints.end(), [&](const Hint& hint) { return hint.heard == word; });
    };

    for (const UnicodeText::Regex::Match& found : latinWord().matches(transcript)) {
        const std::string word(transcript.substr(found.begin, found.end - found.begin));
        const std::string lower = lowercased(word);
        if (terms.lowercased.contains(lower)) continue;

        // A capital or adjoining CJK text marks a possible name. Without such a sign, a word near
        // an ordinary-word term is not tested against it.
        const bool standsOut = isASCIIUpper(word.front()) || touchesCJK(transcript, found.begin, found.end);
        if (word.size() >= 5 && standsOut && !hinted(word)) {
            auto known = std::find_if(terms.knownWords.begin(), terms.knownWords.end(), [&](const KnownWordTerm& term) {
                // Equal spellings were skipped above, so this means exactly one edit: "Grade" may
                // stand for the term "Grace". It has to precede the English test, which would
                // discard "Grade".
                return EditLearner::levenshtein(term.lower, lower) < 2;
            });
            if (known != terms.knownWords.end()) {
                hints.push_back({word, known->term});
                continue;
            }
        }

        // Contractions and possessives are not compared by sound.
        if (word.find('\'') != std::string::npos) continue;
        if (isEnglish(word, words) || isTypoOfEnglish(word, words)) continue;
        const PhoneticTerm* chosen = closestSounding(word, terms.phonetic);
        if (chosen && !hinted(word)) hints.push_back({word, chosen->term});
    }
    return hints;
}

} // namespace tarvish::PhoneticHints
