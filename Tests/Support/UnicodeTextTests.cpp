/*
 * Checks text helpers that work on UTF-8 but count in different units: characterCount, prefix and
 * suffix in user-perceived characters, scalarAt, scalarBefore and the regex matches in byte
 * offsets. Many cases mix one-byte and multi-byte text, so that confusing the units changes the
 * result.
 */
#include "TarvishCore/Support/UnicodeText.h"

#include <gtest/gtest.h>

using namespace tarvish::UnicodeText;

TEST(UnicodeText, CountsUserPerceivedCharacters) {
    EXPECT_EQ(characterCount(""), 0u);
    EXPECT_EQ(characterCount("abc"), 3u);
    EXPECT_EQ(characterCount("a\r\nb"), 3u);             // CR LF is one character
    EXPECT_EQ(characterCount("e\xCC\x81"), 1u);           // e + combining acute
    EXPECT_EQ(characterCount("👍🏽中文"), 3u);               // emoji with skin tone modifier
    EXPECT_EQ(characterCount("🇨🇳"), 1u);                  // flag: two regional indicators
    const std::vector<std::string_view> expected{"中", "e\xCC\x81", "\r\n", "x"};
    EXPECT_EQ(characters("中e\xCC\x81\r\nx"), expected);
}

TEST(UnicodeText, PrefixAndSuffixNeverSplitACharacter) {
    // The e and its accent are three bytes but one character, so a limit of 2 keeps four bytes
    // here.
    EXPECT_EQ(prefix("ae\xCC\x81z", 2), "ae\xCC\x81");
    EXPECT_EQ(suffix("ae\xCC\x81z", 2), "e\xCC\x81z");
    EXPECT_EQ(prefix("abc", 10), "abc");
    EXPECT_EQ(suffix("abc", 10), "abc");
    EXPECT_EQ(suffix("abc", 0), "");
}

TEST(UnicodeText, NormalisesCaseAndForms) {
    EXPECT_EQ(nfkc("ＡＢＣ１２３"), "ABC123");
    EXPECT_EQ(nfkc("ﬁ"), "fi");
    // Compatibility folding is followed by composition, so the two scalars become one.
    EXPECT_EQ(nfkc("e\xCC\x81"), "é");
    // The Σ follows a space, so it becomes σ and not the word-final ς.
    EXPECT_EQ(lowercased("ÀÉÎ ABC Σ"), "àéî abc σ");
    EXPECT_EQ(lowercased("İ"), "i\xCC\x87");  // full mapping, not the Turkish one
    EXPECT_TRUE(canonicallyEquivalent("é", "e\xCC\x81"));
    EXPECT_FALSE(canonicallyEquivalent("ﬁ", "fi"));  // compatibility only
}

TEST(UnicodeText, TrimsWhiteSpaceWithOrWithoutLineBreaks) {
    // Only the ends are trimmed; the ideographic space U+3000 and the line separator U+2028 count
    // as white space there.
    EXPECT_EQ(trimmingWhitespaceAndNewlines(" \t\r\n\u3000 中 文 \u2028\n"), "中 文");
    EXPECT_EQ(trimmingWhitespace(" \t中 文\u3000"), "中 文");
    EXPECT_EQ(trimmingWhitespace("\n中\n"), "\n中\n");
    EXPECT_EQ(trimmingWhitespaceAndNewlines(" \n "), "");
}

TEST(UnicodeText, ScalarsAndTheirProperties) {
    EXPECT_EQ(scalars("a中😀"), U"a中😀");
    EXPECT_EQ(utf8(U"a中😀"), "a中😀");
    // A byte that cannot be decoded becomes U+FFFD.
    EXPECT_EQ(scalars("a\xFF"), U"a\uFFFD");
    EXPECT_FALSE(isValidUTF8("a\xFF"));
    EXPECT_TRUE(isValidUTF8("中文"));
    // 中 fills bytes 1 to 3, so it starts at offset 1 and ends just before offset 4; offset 5 is
    // the end of the text.
    EXPECT_EQ(scalarAt("a中b", 1), U'中');
    EXPECT_EQ(scalarBefore("a中b", 4), U'中');
    EXPECT_EQ(scalarBefore("a中b", 0), std::nullopt);
    EXPECT_EQ(scalarAt("a中b", 5), std::nullopt);
    EXPECT_TRUE(isLetter(U'中'));
    EXPECT_TRUE(isMark(U'\u0301'));
    EXPECT_TRUE(isNumber(U'Ⅻ'));
    EXPECT_FALSE(isLetter(U'，'));
    EXPECT_TRUE(isLowercase(U'é'));
    EXPECT_FALSE(isLowercase(U'É'));
}

TEST(UnicodeText, RegexMatchesAsByteRangesOfTheUTF8Text) {
    const Regex word("[A-Za-z]+");
    const std::string text = "中文abc，测试Def";
    const std::vector<Regex::Match> found = word.matches(text);
    ASSERT_EQ(found.size(), 2u);
    // The end is exclusive: 中文 takes six bytes, so abc is the range 6 to 9.
    EXPECT_EQ(text.substr(found[0].begin, found[0].end - found[0].begin), "abc");
    EXPECT_EQ(text.substr(found[1].begin, found[1].end - found[1].begin), "Def");
    EXPECT_EQ(word.replacingAll(text, "$1\\"), "中文$1\\，测试$1\\");  // the replacement is literal
    EXPECT_EQ(Regex("abc", true).replacingAll("ABC abc", "x"), "x x");
    // A bad pattern is reported on construction, before any matching.
    EXPECT_THROW(Regex("(unclosed"), std::invalid_argument);
}

TEST(UnicodeText, LocalizedComparisonIgnoresCaseButNotAccents) {
    EXPECT_EQ(localizedCaseInsensitiveCompare("Alpha", "alpha"), 0);
    EXPECT_LT(localizedCaseInsensitiveCompare("beta", "Gamma"), 0); // not capitals first, as in code-point order
    EXPECT_GT(localizedCaseInsensitiveCompare("Zeta", "alpha"), 0);
    EXPECT_NE(localizedCaseInsensitiveCompare("resume", "résumé"), 0);
}
