/*
 * Answers questions about UTF-8 text and transforms it through ICU, turning ICU's error codes into
 * exceptions. Grapheme counting, cutting and splitting all work on one list of byte offsets, where
 * n characters give n + 1 boundaries. Normalising and lowercasing hand ASCII input back early,
 * without ICU's mappings. Cutting and trimming return views into the caller's bytes, which must
 * outlive them. The break iterator and the collator are kept per thread, while a compiled pattern
 * is shared and gets a fresh matcher for each search.
 */
#include "TarvishCore/Support/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <stdexcept>

namespace tarvish::UnicodeText {

namespace {

// Warnings such as U_USING_DEFAULT_WARNING pass: U_FAILURE is true for errors alone.
void check(UErrorCode status, const char* what) {
    if (U_FAILURE(status)) throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

// Borrows the bytes, so the piece must not outlive the text. ICU counts lengths in int32_t.
icu::StringPiece piece(std::string_view text) {
    return icu::StringPiece(text.data(), static_cast<int32_t>(text.size()));
}

// A UTF-8 text wrapped for ICU without copying; closed when it goes out of scope.
class Utf8Text {
public:
    explicit Utf8Text(std::string_view text) {
        UErrorCode status = U_ZERO_ERROR;
        utext_openUTF8(&text_, text.data(), static_cast<int64_t>(text.size()), &status);
        check(status, "utext_openUTF8");
    }
    ~Utf8Text() { utext_close(&text_); }
    // A copy would close the same UText a second time, so copying is ruled out.
    Utf8Text(const Utf8Text&) = delete;
    Utf8Text& operator=(const Utf8Text&) = delete;
    UText* get() { return &text_; }

private:
    // ICU checks the marks this initialiser sets before it opens into a struct supplied by the
    // caller.
    UText text_ = UTEXT_INITIALIZER;
};

// Break iterators are not thread-safe: one per thread, created on first use.
icu::BreakIterator& characterBreaks() {
    // A throw from the initialiser leaves the variable unset, so the next call on this thread
    // tries again.
    thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> created(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        check(status, "createCharacterInstance");
        return created;
    }();
    return *iterator;
}

// Every ASCII byte but CR is a character of its own (CR LF is one character).
bool isSimpleASCII(std::string_view text) {
    // CR sends the text to ICU because of CR LF: "a\r\nb" has the boundaries 0, 1, 3, 4, not one
    // per byte.
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '\r'; });
}

// Byte offsets of the character boundaries, the start (0) and the end included.
std::vector<std::size_t> boundaries(std::string_view text) {
    std::vector<std::size_t> offsets;
    if (isSimpleASCII(text)) {
        // One more offset than bytes: "abc" gives 0, 1, 2, 3, and empty text gives the single
        // offset 0.
        offsets.resize(text.size() + 1);
        for (std::size_t i = 0; i <= text.size(); ++i) offsets[i] = i;
        return offsets;
    }
    Utf8Text wrapped(text);
    icu::BreakIterator& iterator = characterBreaks();
    UErrorCode status = U_ZERO_ERROR;
    // The iterator is reused by later calls on this thread and refers to the bytes of its last
    // text, so it must be given the new text before any other use.
    iterator.setText(wrapped.get(), status);
    check(status, "BreakIterator::setText");
    // Over a UTF-8 UText the positions are byte offsets: "e" with a combining acute (1 + 2 bytes)
    // followed by "!" gives 0, 3, 4.
    for (int32_t at = iterator.first(); at != icu::BreakIterator::DONE; at = iterator.next())
        offsets.push_back(static_cast<std::size_t>(at));
    return offsets;
}

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// ASCII text is the same in every normalisation form.
std::string normalized(const icu::Normalizer2& normalizer, std::string_view text) {
    if (isASCII(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    // Text already in the wanted form is copied as it is. A failed check is not fatal: control
    // falls through to the full normalisation.
    if (normalizer.isNormalizedUTF8(piece(text), status) && U_SUCCESS(status)) return std::string(text);
    // ICU calls return at once when handed a failed status, so a failure of the check above must
    // be cleared first.
    status = U_ZERO_ERROR;
    std::string result;
    icu::StringByteSink<std::string> sink(&result, static_cast<int32_t>(text.size()));
    normalizer.normalizeUTF8(0, piece(text), sink, nullptr, status);
    check(status, "normalizeUTF8");
    return result;
}

// Zs includes the no-break space U+00A0 but no line break, so trimming with this stops at a
// newline.
bool isWhitespace(char32_t c) { return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR; }

bool isWhitespaceOrNewline(char32_t c) {
    return (c >= U'\t' && c <= U'\r') || c == 0x85 || (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_Z_MASK) != 0;
}

// Moves start forward and end backward one scalar at a time while `drop` accepts it. For "  a\t"
// start stops at 2 and end at 3, leaving "a". Text that is dropped whole gives an empty view.
template <typename Predicate>
std::string_view trimming(std::string_view text, Predicate drop) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        UChar32 c;
        U8_NEXT(bytes, next, length, c);
        // An ill-formed sequence decodes as a negative value and stops the scan, so damaged bytes
        // are kept. The position advances through a scratch variable, which leaves `start` before
        // the scalar that is kept.
        if (c < 0 || !drop(static_cast<char32_t>(c))) break;
        start = next;
    }
    int32_t end = length;
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        // Bounded by `start` rather than 0, so the backward scan cannot run into what the forward
        // scan dropped.
        U8_PREV(bytes, start, previous, c);
        if (c < 0 || !drop(static_cast<char32_t>(c))) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

// U_GET_GC_MASK yields one bit for the scalar's category, so a mask can join several categories.
bool hasCategory(char32_t scalar, uint32_t mask) {
    return (U_GET_GC_MASK(static_cast<UChar32>(scalar)) & mask) != 0;
}

} // namespace

std::vector<std::string_view> characters(std::string_view text) {
    std::vector<std::size_t> offsets = boundaries(text);
    std::vector<std::string_view> result;
    // Without the test for empty, 0 - 1 would wrap to a huge size.
    result.reserve(offsets.empty() ? 0 : offsets.size() - 1);
    for (std::size_t i = 1; i < offsets.size(); ++i)
        result.push_back(text.substr(offsets[i - 1], offsets[i] - offsets[i - 1]));
    return result;
}

std::size_t characterCount(std::string_view text) {
    std::vector<std::size_t> offsets = boundaries(text);
    return offsets.empty() ? 0 : offsets.size() - 1;
}

std::string_view prefix(std::string_view text, std::size_t count) {
    std::vector<std::size_t> offsets = boundaries(text);
    // With "abc" there are 4 offsets: a count of 3 returns the whole text, and a count of 2 cuts
    // at offsets[2], giving "ab".
    if (offsets.size() <= count + 1) return text;
    return text.substr(0, offsets[count]);
}

std::string_view suffix(std::string_view text, std::size_t count) {
    std::vector<std::size_t> offsets = boundaries(text);
    if (offsets.size() <= count + 1) return text;
    // Counts boundaries back from the end: for "abc" and a count of 1, the index is 4 - 1 - 1 = 2,
    // giving "c".
    return text.substr(offsets[offsets.size() - 1 - count]);
}

std::string canonicalForm(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    // The instance is a singleton owned by ICU and must not be deleted.
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    check(status, "getNFDInstance");
    return normalized(*nfd, text);
}

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
    // Equal bytes settle the question without normalising either text.
    return a == b || canonicalForm(a) == canonicalForm(b);
}

std::string composedForm(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    check(status, "getNFCInstance");
    return normalized(*nfc, text);
}

// Compatibility mapping loses distinctions: the ligature U+FB01 becomes the two letters "fi".
std::string nfkc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
    check(status, "getNFKCInstance");
    return normalized(*normalizer, text);
}

std::string lowercased(std::string_view text) {
    if (isASCII(text)) {
        std::string result(text);
        for (char& c : result)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return result;
    }
    std::string result;
    // The mapped text can differ in byte length (the Kelvin sign, 3 bytes, becomes "k", 1 byte),
    // so the source size is just a hint and the sink appends as needed.
    icu::StringByteSink<std::string> sink(&result, static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    icu::CaseMap::utf8ToLower("", 0, piece(text), sink, nullptr, status);
    check(status, "utf8ToLower");
    return result;
}

std::string_view trimmingWhitespaceAndNewlines(std::string_view text) { return trimming(text, isWhitespaceOrNewline); }

std::string_view trimmingWhitespace(std::string_view text) { return trimming(text, isWhitespace); }

bool isValidUTF8(std::string_view text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        // Advances by at least one byte even on bad input, so the loop ends. Empty text counts as
        // valid.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::u32string scalars(std::string_view text) {
    std::u32string result;
    // A scalar takes at least one byte, so the byte count is an upper bound.
    result.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        result.push_back(static_cast<char32_t>(c));
    }
    return result;
}

std::string utf8(std::u32string_view scalars) {
    std::string result;
    result.reserve(scalars.size());
    for (char32_t scalar : scalars) {
        uint8_t buffer[U8_MAX_LENGTH];
        int32_t length = 0;
        UBool failed = false;
        U8_APPEND(buffer, length, U8_MAX_LENGTH, static_cast<UChar32>(scalar), failed);
        // Surrogates (U+D800 to U+DFFF) and values above U+10FFFF have no UTF-8 form; U+FFFD is
        // written in their place, from the start of the buffer.
        if (failed) {
            length = 0;
            U8_APPEND_UNSAFE(buffer, length, 0xFFFD);
        }
        result.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
    }
    return result;
}

// The offset should be the first byte of a scalar; one that falls on a trail byte gives U+FFFD.
std::optional<char32_t> scalarAt(std::string_view text, std::size_t offset) {
    if (offset >= text.size()) return std::nullopt;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto at = static_cast<int32_t>(offset);
    UChar32 c;
    U8_NEXT_OR_FFFD(bytes, at, static_cast<int32_t>(text.size()), c);
    return static_cast<char32_t>(c);
}

// Here the end of the text is a valid offset and 0 is not, the reverse of scalarAt. In "aé" (3
// bytes), offset 3 gives "é" and offset 1 gives "a".
std::optional<char32_t> scalarBefore(std::string_view text, std::size_t offset) {
    if (offset == 0 || offset > text.size()) return std::nullopt;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto at = static_cast<int32_t>(offset);
    UChar32 c;
    U8_PREV_OR_FFFD(bytes, 0, at, c);
    return static_cast<char32_t>(c);
}

int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    // Collators are not thread-safe: one per thread, for the locale of the process.
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        // The C locale (ICU's "en_US_POSIX") orders by code point, capitals first: it stands for no
        // preference, so the root order serves.
        icu::Locale locale = icu::Locale::getDefault();
        // The locale is read once per thread, when its collator is created; a later change of the
        // default does not reach that collator.
        if (std::string_view(locale.getVariant()) == "POSIX") locale = icu::Locale::getRoot();
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::Collator> created(icu::Collator::createInstance(locale, status));
        check(status, "Collator::createInstance");
        // Secondary strength compares letters and accents and leaves out case, a tertiary
        // difference: "Resume" equals "resume" but not "résumé".
        created->setStrength(icu::Collator::SECONDARY);
        return created;
    }();
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult order = collator->compareUTF8(piece(a), piece(b), status);
    check(status, "Collator::compareUTF8");
    return order;
}

bool isLetter(char32_t scalar) { return hasCategory(scalar, U_GC_L_MASK); }
bool isMark(char32_t scalar) { return hasCategory(scalar, U_GC_M_MASK); }
bool isNumber(char32_t scalar) { return hasCategory(scalar, U_GC_N_MASK); }
bool isControlOrFormat(char32_t scalar) { return hasCategory(scalar, U_GC_CC_MASK | U_GC_CF_MASK); }
// The property is wider than category Ll: it also holds for "ª", a letter of category Lo.
bool isLowercase(char32_t scalar) { return u_isULowercase(static_cast<UChar32>(scalar)); }

// Defined here so that the header needs no ICU types.
struct Regex::Compiled {
    std::unique_ptr<icu::RegexPattern> pattern;
};

Regex::Regex(std::string_view pattern, bool caseInsensitive) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where;
    auto compiled = std::make_shared<Compiled>();
    compiled->pattern.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(piece(pattern)),
                                                       caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, where,
                                                       status));
    if (U_FAILURE(status))
        throw std::invalid_argument("regular expression does not compile: " + std::string(pattern));
    compiled_ = std::move(compiled);
}

// The pattern is read-only and the state of a search lives in the local matcher, so one Regex can
// serve several threads.
std::vector<Regex::Match> Regex::matches(std::string_view text) const {
    std::vector<Match> found;
    // Declared before the matcher, so it is destroyed after it: the matcher reads from this text.
    Utf8Text wrapped(text);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->pattern->matcher(status));
    check(status, "RegexPattern::matcher");
    matcher->reset(wrapped.get());
    while (matcher->find(status) && U_SUCCESS(status)) {
        // Native indexes, which are byte offsets here. An empty match has begin equal to end, and
        // the next find moves on past it.
        int64_t begin = matcher->start64(status);
        int64_t end = matcher->end64(status);
        check(status, "RegexMatcher");
        found.push_back({static_cast<std::size_t>(begin), static_cast<std::size_t>(end)});
    }
    // A failed find also ends the loop; without this check a search cut short would pass for a
    // complete one.
    check(status, "RegexMatcher::find");
    return found;
}

std::string Regex::replacingAll(std::string_view text, std::string_view replacement) const {
    std::vector<Match> found = matches(text);
    if (found.empty()) return std::string(text);
    std::string result;
    result.reserve(text.size());
    std::size_t copied = 0;
    for (const Match& match : found) {
        // Relies on the matches being in order and not overlapping, or the subtraction would wrap.
        // Replacing the digit runs of "a1b22" (matches 1 to 2 and 3 to 5) with "#" appends "a",
        // "#", "b", "#".
        result.append(text.substr(copied, match.begin - copied));
        result.append(replacement);
        copied = match.end;
    }
    // Appends the rest after the last match, which is empty when that match ends the text.
    result.append(text.substr(copied));
    return result;
}

} // namespace tarvish::UnicodeText
