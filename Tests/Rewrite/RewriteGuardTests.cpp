/*
 * Tests the text folding in TextNorm and the two checks that RewriteGuard makes on a rewritten
 * reply. isBad holds a reply against one source and rejects echoed tags, blank text and excessive
 * length, while drifted compares its words with several sources and a list of allowed words. The
 * tests share no state, and many cases sit right on either side of a limit, so a small change to a
 * threshold will show.
 */
#include "TarvishCore/Rewrite/RewriteGuard.h"
#include "TarvishCore/Rewrite/TextNorm.h"

#include "Support/Repeated.h"

#include <gtest/gtest.h>

using namespace tarvish;
using tarvish::testing::repeated;

TEST(TextNorm, FoldsWidthCaseAndDropsEverythingButLettersMarksAndDigits) {
    EXPECT_EQ(TextNorm::normalized("ＡＢＣ，　１２３！"), "abc123");
    EXPECT_EQ(TextNorm::normalized("Hello, World!\n\t"), "helloworld");
    EXPECT_EQ(TextNorm::normalized("，。！ ?…—\r\n"), "");
    // Compatibility forms are taken apart and lower-cased, so one character can become three.
    // Accents are kept, as the next line shows.
    EXPECT_EQ(TextNorm::normalized("Ⅻ"), "xii");
    EXPECT_EQ(TextNorm::normalized("Café ﬁne 中文"), "caféfine中文");
    // An "e" followed by a combining accent becomes the single character, so both spellings
    // compare as equal.
    EXPECT_EQ(TextNorm::normalized("e\xCC\x81"), "é");  // composed
}

TEST(RewriteGuard, RejectsEchoedTagsCaseSensitively) {
    EXPECT_TRUE(RewriteGuard::isBad("好的<transcript>", "好的"));
    // The tag is recognised even with an attribute after its name.
    EXPECT_TRUE(RewriteGuard::isBad("<transcript type=x>", "好的"));
    for (const char* tag : {"<A>", "</A>", "<B>", "<context>", "<before_cursor>"})
        EXPECT_TRUE(RewriteGuard::isBad(std::string("x") + tag, "x")) << tag;
    EXPECT_FALSE(RewriteGuard::isBad("<a>好的</a>", "好的"));
    EXPECT_FALSE(RewriteGuard::isBad("<Transcript>", "好的"));
}

TEST(RewriteGuard, RejectsEmptyAndBlankReplies) {
    for (const char* reply : {"", " ", "\n\t ", "\u3000"}) EXPECT_TRUE(RewriteGuard::isBad(reply, "好的")) << reply;
    // Punctuation alone is not blank, although it normalises to nothing.
    EXPECT_FALSE(RewriteGuard::isBad("。", "好的"));
}

TEST(RewriteGuard, RejectsRepliesMuchLongerThanTheSource) {
    // The source is pure punctuation and counts as length 0, which still leaves room for 30
    // characters. The limits tested here fit 30 plus 1.4 times the source length: 0 gives 30, 10
    // gives 44 and 100 gives 170.
    EXPECT_FALSE(RewriteGuard::isBad(repeated("字", 30), "，。"));
    EXPECT_TRUE(RewriteGuard::isBad(repeated("字", 31), "，。"));
    const std::string source = repeated("源", 100);
    // The three commas are not counted, so this reply has length 170 and not 173.
    EXPECT_FALSE(RewriteGuard::isBad(repeated("回", 170) + "，，，", source));
    EXPECT_TRUE(RewriteGuard::isBad(repeated("回", 171), source));
    EXPECT_FALSE(RewriteGuard::isBad(repeated("a", 44), repeated("b", 10)));
    EXPECT_TRUE(RewriteGuard::isBad(repeated("a", 45), repeated("b", 10)));
}

TEST(RewriteGuard, TokensAreASCIIWordsAndSingleLetters) {
    const std::vector<std::string> expected{"hello", "中", "文", "x9"};
    EXPECT_EQ(RewriteGuard::tokens("Hello，中文 x9!"), expected);
    const std::vector<std::string> widened{"abc12", "é", "t"};
    // Full-width letters and digits are folded to ASCII first and so form one word, while "é"
    // stands alone because it is not ASCII.
    EXPECT_EQ(RewriteGuard::tokens("ＡＢＣ１２ é-T ٣"), widened);  // the Arabic-Indic digit is dropped
    EXPECT_TRUE(RewriteGuard::tokens("，。 ! —").empty());
}

// A reply drifts when enough of its words are unknown and they make up more than half of it. Two
// unknown words out of six pass, and so do five out of ten, but six out of ten do not.
TEST(RewriteGuard, DriftCountsWordsNeverHeard) {
    struct Case {
        const char* reply;
        std::vector<std::string> sources;
        std::vector<std::string> allowed;
        bool drifted;
    };
    // In the "kubernetes" case each word has a near match: "deploy" is two edits from "deployed",
    // and six letters allow 6 / 3 = 2.
    const Case cases[] = {
        {"完全不", {"好"}, {}, false},                                            // three tokens never drift
        {"one two three four alpha beta", {"one two three four"}, {}, false},    // 2 unmatched
        {"一二三四五六七八九十", {"一二三四"}, {}, true},                          // 6 of 10 unmatched
        {"一二三四五六七八九十", {"一二三四五"}, {}, false},                       // 5 of 10 is not more than half
        {"一二三四五六七八九十", {"一二三"}, {"四五"}, false},                     // allowed words count as known
        {"2024 10 31 99 100 7", {"好"}, {}, false},                              // numbers never drift
        {"ab cd ef gh", {"ax cx ex gx"}, {}, false},                             // 2 letters, 1 edit: near
        {"ab cd ef gh", {"xy zw uv st"}, {}, true},                              // 2 letters, 2 edits: not
        {"abcdefg xyz kubernetes deploy", {"abcdxyg xya kubernetis deployed"}, {}, false},
        {"the quick brown fox jumps", {"你好"}, {}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RewriteGuard::drifted(c.reply, c.sources, c.allowed), c.drifted) << c.reply;
}

// Each reply has four words that stand or fall together, so a rule that fails leaves four of four
// unmatched and the reply drifts.
TEST(RewriteGuard, NearMatchingFollowsTheLengthRules) {
    // 7-letter word two edits from a 7-letter source word: matched (2 <= 7 / 3).
    EXPECT_FALSE(RewriteGuard::drifted("abcdefg hijklmn opqrstu vwxyzab", {"abcdexy hijklxy opqrsxy vwxyzxy"}, {}));
    // 7-letter word three edits away: not matched.
    EXPECT_TRUE(RewriteGuard::drifted("abcdefg hijklmn opqrstu vwxyzab", {"abcdxyz hijkxyz opqrxyz vwxyxyz"}, {}));
    // 3-letter word one substitution away: matched.
    EXPECT_FALSE(RewriteGuard::drifted("cat dog pig cow", {"cut dig pug caw"}, {}));
    // Lengths too far apart are never compared: "ab" vs "abcde".
    EXPECT_TRUE(RewriteGuard::drifted("ab cd ef gh", {"abcde cdefg efghi ghijk"}, {}));
}
