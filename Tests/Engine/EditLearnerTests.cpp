/*
 * Checks the functions that compare inserted text with what the user made of it. levenshtein
 * counts changed characters, classify turns a pair of texts into a Verdict, split separates word
 * changes from punctuation changes, and locateSpan finds the inserted text again inside a larger
 * field. Lengths, offsets and distances count characters as a reader sees them, not bytes. The
 * tests share no state and can run in any order.
 */
#include "TarvishCore/Engine/EditLearner.h"

#include <gtest/gtest.h>

using tarvish::EditLearner::levenshtein;

TEST(EditLearner, LevenshteinCountsCharacterEdits) {
    struct Case {
        const char* a;
        const char* b;
        std::size_t distance;
    };
    // "flaw" to "lawn" costs 2: drop the f, append an n. The Chinese pair costs 1 although the
    // replaced character takes three bytes in UTF-8.
    const Case cases[] = {
        {"", "", 0},
        {"", "abc", 3},
        {"abc", "", 3},
        {"kitten", "sitting", 3},
        {"flaw", "lawn", 2},
        {"中文输入", "中文输出", 1},
        {"👍🏽好", "👍好", 1},           // an emoji with its modifier is one character
        {"é", "e\xCC\x81", 1},          // compared exactly, not by canonical equivalence
        {"a\r\nb", "a\nb", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(levenshtein(c.a, c.b), c.distance) << c.a << " / " << c.b;
}

namespace tarvish::EditLearner {
namespace {

TEST(EditLearner, ClassifyJudgesHowMuchTheUserChanged) {
    struct Case {
        const char* inserted;
        const char* edited;
        Verdict verdict;
    };
    // An emptied field counts as unchanged, so deleting the text teaches nothing. Added spaces,
    // line breaks and table borders are layoutOnly. The limit grows with length: 7 changes are too
    // many for 10 characters, while 6 changes in 30 (l to q in capitals) still make a correction.
    const Case cases[] = {
        {"同一段话", "同一段话", Verdict::unchanged},
        {"any text", "", Verdict::unchanged},
        {"e\xCC\x81t\xC3\xA9", "\xC3\xA9te\xCC\x81", Verdict::unchanged}, // canonically equal
        {"你好世界", "你好 世界", Verdict::layoutOnly},
        {"第一行第二行", "第一行\n第二行", Verdict::layoutOnly},
        {"表格内容", "│表格│内容│", Verdict::layoutOnly},
        {"0123456789", "0123ab6789", Verdict::correction},   // middle replaced
        {"0123456789", "abcdefg789", Verdict::tooLarge},     // distance 7 above 6
        {"abcdefghijklmnopqrstuvwxyz0123", "ABCDEFGHIJKLMNOPQRSTuvwxyz0123", Verdict::tooLarge},
        {"abcdefghijklmnopqrstuvwxyz0123", "abcdefghijkLMNOPQrstuvwxyz0123", Verdict::correction},
        {"我用 cubernetes 部署", "我用 Kubernetes 部署", Verdict::correction},
        {"please send the report today", "please send the summary tomorrow morning instead of today", Verdict::tooLarge},
        {"短", "完全不同的一长段新的文字内容在这里写了", Verdict::tooLarge}, // size gate
    };
    for (const Case& c : cases) EXPECT_EQ(classify(c.inserted, c.edited), c.verdict) << c.inserted << " → " << c.edited;
}

TEST(EditLearner, TerminalsAreKnownInAnyLetterCase) {
    EXPECT_TRUE(isTerminal("COM.APPLE.TERMINAL"));
    EXPECT_TRUE(isTerminal("org.gnome.Terminal"));
    EXPECT_TRUE(isTerminal("kitty"));
    EXPECT_FALSE(isTerminal("org.gnome.gedit"));
    // A missing application id is accepted as input and counts as no terminal.
    EXPECT_FALSE(isTerminal(std::nullopt));
}

TEST(EditLearner, SplitSeparatesContentFromPunctuation) {
    Split chinese = split("你好，世界", "你好。世界");
    // With no word changed, content stays empty and both equals punctuation. The key lists removed
    // marks after "-" and added marks after "+".
    EXPECT_EQ(chinese, (Split{.content = std::nullopt,
                              .punctuation = "你好。世界",
                              .both = "你好。世界",
                              .touchesWord = false,
                              .punctuationKey = "-，+。"}));

    // The new dot joins what follows it into a token, ".js", so touchesWord is true even though no
    // letter changed. The space before it stays in the result, giving "node .js".
    EXPECT_EQ(split("node js", "node.js"), (Split{.content = std::nullopt,
                                                  .punctuation = "node .js",
                                                  .both = "node .js",
                                                  .touchesWord = true,
                                                  .punctuationKey = "+."}));

    // A word and a mark changed at once: each part keeps only its own kind of change.
    EXPECT_EQ(split("我在用 cubernetes，好", "我在用 Kubernetes。好"),
              (Split{.content = "我在用 Kubernetes，好",
                     .punctuation = "我在用 cubernetes。好",
                     .both = "我在用 Kubernetes。好",
                     .touchesWord = false,
                     .punctuationKey = "-，+。"}));

    // Marks are sorted by code point and repeated marks stay.
    EXPECT_EQ(split("a b c", "a, b; c!!").punctuationKey, "+!!,;");
    // Here a dot lands between digits, which also counts as touching a word.
    EXPECT_EQ(split("version 3 14", "version 3.14").touchesWord, true);
    EXPECT_EQ(split("e.g. this", "e.g. that").touchesWord, false); // the token was already there
    // An original of 1501 characters gives a default Split with no parts.
    EXPECT_EQ(split(std::string(1501, 'a'), "b"), Split{});
}

TEST(EditLearner, LocateSpanFindsTheInsertedTextOrWhatTheUserMadeOfIt) {
    // Text that is blank, or as long as 2001 characters, is refused with no match.
    EXPECT_EQ(locateSpan("  \n ", "some field", std::nullopt), std::nullopt);
    EXPECT_EQ(locateSpan(std::string(2001, 'a'), "field", std::nullopt), std::nullopt);

    const std::string field = "Dear team,\nthe deploy uses Kubernetes now.\n谢谢";
    // "Dear team," and its line break fill offsets 0 to 10, so the match starts at 11, and 26
    // characters later it ends at 37, exclusive. The total of 45 counts 谢谢 as two. The hint of 12
    // is one off, which does no harm.
    EXPECT_EQ(locateSpan("the deploy uses Kubernetes", field, 12),
              (Match{.text = "the deploy uses Kubernetes", .cost = 0, .start = 11, .end = 37, .total = 45}));

    // An edited word is matched at a cost and widened to whole words.
    const auto edited = locateSpan("uses cubernetes", field, std::nullopt);
    ASSERT_TRUE(edited);
    EXPECT_EQ(edited->text, "uses Kubernetes");
    // Replacing c with K is the single edit paid for.
    EXPECT_EQ(edited->cost, 1u);

    const auto widened = locateSpan("ernetes now", field, std::nullopt);
    ASSERT_TRUE(widened);
    EXPECT_EQ(widened->text, "Kubernetes now");

    // Chinese neighbours are never taken in; line breaks between Chinese characters vanish.
    const auto chinese = locateSpan("今天开会", "明天\n今天\n开会\n后天", std::nullopt);
    ASSERT_TRUE(chinese);
    EXPECT_EQ(chinese->text, "今天开会");
    EXPECT_EQ(chinese->cost, 0u);
    // Between Latin words a line break is matched as a space instead of vanishing, and the
    // neighbours x and y stay outside.
    const auto latin = locateSpan("hello world", "x hello\nworld y", std::nullopt);
    ASSERT_TRUE(latin);
    EXPECT_EQ(latin->text, "hello world");
}

TEST(EditLearner, LocateSpanPrefersTheHintedWindowInALongField) {
    const std::string filler(4000, '-');
    const std::string field = "alpha beta " + filler + " alpha beta " + filler + " alpha beta";
    // The middle copy starts at 11 + 4000 + 1 = 4012, exactly the hint, so it must win over two
    // equally good copies.
    const auto near = locateSpan("alpha beta", field, 4012);
    ASSERT_TRUE(near);
    EXPECT_EQ(near->start, 4012u);
    // Without a hint the last copy wins; "alpha beta" has 10 characters, so it starts 10 before
    // the end.
    const auto tail = locateSpan("alpha beta", field, std::nullopt);
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->start, field.size() - 10);
    EXPECT_EQ(tail->total, field.size());
}

} // namespace
} // namespace tarvish::EditLearner
