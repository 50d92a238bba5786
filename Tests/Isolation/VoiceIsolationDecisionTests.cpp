/*
 * Pins down the Decision record and its JSON form. A decision holds a stage, a lowest similarity,
 * the seconds of other voices and the total seconds, in that order, which the brace initialisers
 * here rely on. Encoding and decoding both return an optional, so a value that can't be
 * represented or read yields nothing instead of a partial decision.
 */
#include "TarvishCore/Isolation/VoiceIsolationDecision.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tarvish {
namespace {

using VoiceIsolation::Decision;
using Stage = Decision::Stage;
using nlohmann::json;

TEST(VoiceIsolationDecision, OnlyExtractionRemovesSpeech) {
    for (Stage stage : {Stage::skipped, Stage::precheck, Stage::rejected})
        EXPECT_FALSE((Decision{stage, 0.5f, 0, 1}.removed()));
    EXPECT_TRUE((Decision{Stage::extracted, 0.5f, 2, 1}.removed()));
}

TEST(VoiceIsolationDecision, EncodesItsFourKeysWithShortNumbers) {
    const auto encoded = Decision{Stage::extracted, 0.31f, 2.5f, 7.0}.toJSON();
    ASSERT_TRUE(encoded);
    // The keys come out in alphabetical order. 0.31f widened directly to double would print as
    // 0.3100000023841858, so the encoder has to shorten it.
    EXPECT_EQ(encoded->dump(), R"({"minSimilarity":0.31,"otherSeconds":2.5,"seconds":7.0,"stage":"extracted"})");
    // JSON has no NaN or infinity, so one such field makes the whole encoding fail.
    EXPECT_FALSE((Decision{Stage::precheck, NAN, 0, 1}.toJSON()));
    EXPECT_FALSE((Decision{Stage::precheck, 1, 0, INFINITY}.toJSON()));
}

TEST(VoiceIsolationDecision, DecodesOnlyCompleteDecisions) {
    const Decision expected{Stage::extracted, 0.31f, 2.5f, 7.0};
    EXPECT_EQ(Decision::fromJSON(json::parse(R"({"stage":"extracted","minSimilarity":0.31,"otherSeconds":2.5,"seconds":7.0})")),
              expected);
    // Whole numbers are accepted for the fractional fields, and an unknown key is ignored.
    EXPECT_EQ(Decision::fromJSON(json::parse(R"({"stage":"precheck","minSimilarity":1,"otherSeconds":0,"seconds":3,"extra":true})")),
              (Decision{Stage::precheck, 1, 0, 3}));
    EXPECT_EQ(Decision::fromJSON(*expected.toJSON()), expected);
    // In turn: an unknown stage, missing seconds, a missing stage, a number given as text, a
    // number too large for a float, a stage that isn't text, and two values that aren't objects.
    for (const char* text : {
             R"({"stage":"removed","minSimilarity":0.31,"otherSeconds":2.5,"seconds":7.0})",
             R"({"stage":"extracted","minSimilarity":0.31,"otherSeconds":2.5})",
             R"({"minSimilarity":0.31,"otherSeconds":2.5,"seconds":7.0})",
             R"({"stage":"extracted","minSimilarity":"0.31","otherSeconds":2.5,"seconds":7.0})",
             R"({"stage":"extracted","minSimilarity":1e300,"otherSeconds":2.5,"seconds":7.0})",
             R"({"stage":3,"minSimilarity":0.31,"otherSeconds":2.5,"seconds":7.0})",
             R"(["extracted"])",
             R"(null)",
         })
        EXPECT_FALSE(Decision::fromJSON(json::parse(text))) << text;
}

} // namespace
} // namespace tarvish
