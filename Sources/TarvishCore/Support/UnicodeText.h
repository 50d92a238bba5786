#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Unicode text helpers over UTF-8 strings, backed by ICU. A "character" here is a user-perceived
// character (an extended grapheme cluster); a "scalar" is one Unicode code point.
namespace tarvish::UnicodeText {

// Characters: the text cut into extended grapheme clusters, as views into `text`.
std::vector<std::string_view> characters(std::string_view text);
std::size_t characterCount(std::string_view text);
// The first / last `count` characters (the whole text when it is shorter).
std::string_view prefix(std::string_view text, std::size_t count);
std::string_view suffix(std::string_view text, std::size_t count);

// Canonical equivalence: two texts are equivalent when their canonical forms (NFD) are equal.
std::string canonicalForm(std::string_view text);
bool canonicallyEquivalent(std::string_view a, std::string_view b);
// Canonical normalisation with composition (NFC).
std::string composedForm(std::string_view text);

// Compatibility normalisation with composition (NFKC).
std::string nfkc(std::string_view text);
// Full lower-case mapping, the same in every locale.
std::string lowercased(std::string_view text);

// Trims, at both ends, white space and line breaks (general category Z, U+0009 to U+000D, U+0085),
// or white space alone (category Zs and the tab).
std::string_view trimmingWhitespaceAndNewlines(std::string_view text);
std::string_view trimmingWhitespace(std::string_view text);

bool isValidUTF8(std::string_view text);

// Orders two texts as the user's locale sorts them, ignoring letter case (accents still count):
// negative when `a` comes first, zero when they sort equal, positive otherwise.
int localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);

// Scalars. Invalid UTF-8 sequences decode as U+FFFD.
std::u32string scalars(std::string_view text);
std::string utf8(std::u32string_view scalars);
// The scalar that starts at / ends at a byte offset, or nothing at the ends of the text.
std::optional<char32_t> scalarAt(std::string_view text, std::size_t offset);
std::optional<char32_t> scalarBefore(std::string_view text, std::size_t offset);

// General categories L (letter), M (mark), N (number), Cc or Cf (control, format), and the
// Lowercase property.
bool isLetter(char32_t scalar);
bool isMark(char32_t scalar);
bool isNumber(char32_t scalar);
bool isControlOrFormat(char32_t scalar);
bool isLowercase(char32_t scalar);

// A compiled regular expression in ICU's Perl-style syntax (word boundaries, lazy quantifiers,
// inline flags). Compiled once, then shared freely between threads.
class Regex {
public:
    // A match as byte offsets into the UTF-8 text.
    struct Match {
        std::size_t begin;
        std::size_t end;
    };

    // Throws std::invalid_argument when the pattern does not compile.
    explicit Regex(std::string_view pattern, bool caseInsensitive = false);

    // Every non-overlapping match, from the start of the text.
    std::vector<Match> matches(std::string_view text) const;
    // Every match replaced by `replacement`, taken literally (no group references).
    std::string replacingAll(std::string_view text, std::string_view replacement) const;

private:
    struct Compiled;
    std::shared_ptr<const Compiled> compiled_;
};

} // namespace tarvish::UnicodeText
