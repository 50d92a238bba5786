#include "TarvishCore/Engine/Chunking.h"

#include "Support/Repeated.h"

#include <gtest/gtest.h>

using tarvish::Chunking::pieces;
using Pieces = std::vector<std::string>;
using tarvish::testing::repeated;

TEST(Chunking, NothingToCut) {
    EXPECT_EQ(pieces("", 10), Pieces{});
    EXPECT_EQ(pieces(" \n\t\u3000 ", 10), Pieces{});
    EXPECT_EQ(pieces("  short, no end  ", 10), Pieces{"short, no end"});
}

TEST(Chunking, PiecesEndAtTheFirstSentenceEndOnceLongEnough) {
    // The full stop after "Hi" comes too early; the one after "long" ends the piece.
    EXPECT_EQ(pieces("Hi. This is long. And so is this one. End", 10),
              (Pieces{"Hi. This is long.", "And so is this one.", "End"}));
    // Counted in characters, not bytes.
    EXPECT_EQ(pieces(repeated("字", 9) + "！" + repeated("文", 9) + "？" + repeated("尾", 4), 10),
              (Pieces{repeated("字", 9) + "！", repeated("文", 9) + "？", repeated("尾", 4)}));
    // A line feed ends a piece; CR LF is one character and not a sentence end; so is a full stop with a
    // combining mark on it.
    EXPECT_EQ(pieces("abcde\nfghij\r\nklmno", 5), (Pieces{"abcde", "fghij\r\nklmn", "o"}));
    EXPECT_EQ(pieces("abcde.\xCC\x81xy. z", 5), (Pieces{"abcde.\xCC\x81xy.", "z"}));
}

TEST(Chunking, LongRunsAreCutAfterTheLastSoftBreakOrHard) {
    EXPECT_EQ(pieces("aaa,bbbbbbbbbbb", 5), (Pieces{"aaa,", "bbbbbbbbbb", "b"}));
    EXPECT_EQ(pieces("一二三、四五六七八九十一二三", 5), (Pieces{"一二三、", "四五六七八九十一二三"}));
    // The soft break is the character just appended: the whole piece goes.
    EXPECT_EQ(pieces("abcdefghi,jklmn", 5), (Pieces{"abcdefghi,", "jklmn"}));
    // A hard cut keeps the piece as it is, white space included.
    const std::string hard = "\u3000" + repeated("x", 19);
    EXPECT_EQ(pieces(hard + "wxyz", 10), (Pieces{hard, "wxyz"}));
}

TEST(Chunking, ShortRemainderJoinsTheLastPieceWithTheSeparatorOfTheText) {
    const std::string first = repeated("第一句话", 3) + "。";
    EXPECT_EQ(pieces(first + "尾巴", 12), (Pieces{first + "尾巴"}));
    EXPECT_EQ(pieces("The first sentence. Ok", 12), (Pieces{"The first sentence. Ok"}));
    EXPECT_EQ(pieces("The first sentence.\n\nOk", 12), (Pieces{"The first sentence.\n\nOk"}));
    // A third of the target or more is a piece of its own.
    EXPECT_EQ(pieces("The first sentence. Okay", 12), (Pieces{"The first sentence.", "Okay"}));
}

TEST(Chunking, DropsPiecesThatAreOnlyWhiteSpace) {
    EXPECT_EQ(pieces("abcdef.     \nxyz", 6), (Pieces{"abcdef.", "xyz"}));
    EXPECT_EQ(pieces("abcdef.     \nx", 6), (Pieces{"abcdef.", "x"}));
}

TEST(Chunking, LongDictationAtTheRealSize) {
    std::string text;
    while (text.size() < 3 * 20000) text += "今天我们讨论了项目的进度，还有下周的计划。";
    const Pieces result = pieces(text, tarvish::Chunking::size);
    ASSERT_GT(result.size(), 5u);
    std::string joined;
    for (const std::string& piece : result) {
        EXPECT_TRUE(piece.ends_with("。"));
        joined += piece;
    }
    EXPECT_EQ(joined, text);
}
