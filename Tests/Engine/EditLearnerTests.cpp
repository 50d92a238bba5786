#include "TarvishCore/Engine/EditLearner.h"

#include <gtest/gtest.h>

using tarvish::EditLearner::levenshtein;

TEST(EditLearner, LevenshteinCountsCharacterEdits) {
    struct Case {
        const char* a;
        const char* b;
        std::size_t distance;
    };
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
