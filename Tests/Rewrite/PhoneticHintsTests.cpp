/*
 * Checks how a transcript word that sounds like a dictionary term is turned into a hint, and when
 * it is left alone. The building blocks come first: the consonant skeleton that stands for a
 * word's sound, and the word list that tells ordinary English words and their typos from names.
 * The later tests run the full match through the local hints helper, which combines these. They
 * pass in small fixed word lists, so the list installed on the machine cannot change their
 * results; one test does read that list, and skips itself where there is none.
 */
#include "TarvishCore/Rewrite/PhoneticHints.h"

#include "Support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace tarvish;
using PhoneticHints::Hint;
using PhoneticHints::WordList;

namespace {

// Knows none of the words the matching tests use, so results do not depend on the installed list.
const WordList words("apple\nwindow\nswift\ntoken\nstudy\nbake\nPrelude\n");
// With this list only the built-in words count as English, which separates them from what a word
// list adds.
const WordList none;

std::vector<Hint> hints(std::string_view transcript, const std::vector<std::string>& dictionary,
                        const WordList& list = words) {
    return PhoneticHints::match(transcript, dictionary, list);
}

} // namespace

// Vowels drop out, doubled sounds merge and voiced consonants fall together with voiceless ones.
// "Brelvik" becomes prlfk: b to p, r, l, v to f, k. "Prelvik" gives the same, which is why the
// matching tests below pair the two.
TEST(PhoneticHints, SkeletonsKeepTheConsonantsAsTheySound) {
    const std::pair<const char*, const char*> cases[] = {
        {"Philippe", "flp"}, {"Thompson", "tmpsn"}, {"Schwartz", "skfrts"}, {"Kubernetes", "kprnts"},
        {"Quix", "ks"},      {"Brelvik", "prlfk"},  {"it's", "ts"},         {"", ""},
    };
    for (const auto& [word, sound] : cases) EXPECT_EQ(PhoneticHints::skeleton(word), sound) << word;
}

TEST(PhoneticHints, EnglishWordsIncludeRegularInflections) {
    EXPECT_TRUE(PhoneticHints::isEnglish("The", none));  // built in
    EXPECT_TRUE(PhoneticHints::isEnglish("token", none));
    EXPECT_FALSE(PhoneticHints::isEnglish("tokens", none));  // inflections need the word list
    EXPECT_FALSE(PhoneticHints::isEnglish("apple", none));

    EXPECT_TRUE(PhoneticHints::isEnglish("Apples", words));
    // The ending "ies" is turned back into "y" to find "study" in the list.
    EXPECT_TRUE(PhoneticHints::isEnglish("studies", words));
    EXPECT_TRUE(PhoneticHints::isEnglish("baked", words));    // bak + e
    EXPECT_TRUE(PhoneticHints::isEnglish("windowing", words));
    EXPECT_TRUE(PhoneticHints::isEnglish("prelude", words));  // lower-cased from "Prelude"
    EXPECT_FALSE(PhoneticHints::isEnglish("bes", WordList("be\n")));  // the stem would be too short

    EXPECT_TRUE(PhoneticHints::isTypoOfEnglish("windoow", words));
    // A capitalised list entry is enough for isEnglish, as "prelude" shows above, but not for the
    // typo check.
    EXPECT_FALSE(PhoneticHints::isTypoOfEnglish("appple", WordList("Apple\n")));  // names are not common words
    EXPECT_TRUE(PhoneticHints::isTypoOfEnglish("applle", WordList("apple\n")));
    EXPECT_FALSE(PhoneticHints::isTypoOfEnglish("swft", words));  // fewer than 6 letters
}

TEST(PhoneticHints, WordListFilesAreReadAsUTF8OrNotAtAll) {
    tarvish::testing::TemporaryFolder folder;
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is loaded.
    std::ofstream(folder / "good") << "Zebra\nquokka\n\n";
    // The bytes FF and FE never occur in UTF-8. One bad line discards the whole file, including
    // the valid "quokka" before it.
    std::ofstream(folder / "bad") << "quokka\n\xFF\xFE\n";
    const WordList good = WordList::load(folder / "good");
    EXPECT_TRUE(good.isEnglishWord("zebra"));
    EXPECT_TRUE(good.isCommonWord("quokka"));
    EXPECT_FALSE(good.isCommonWord("Zebra"));
    EXPECT_FALSE(WordList::load(folder / "bad").isEnglishWord("quokka"));
    // A missing file gives an empty list and not an error.
    EXPECT_FALSE(WordList::load(folder / "missing").isEnglishWord("quokka"));
}

TEST(PhoneticHints, SystemWordListKnowsOrdinaryWords) {
    if (!std::ifstream(PhoneticHints::systemWordListPath)) GTEST_SKIP() << "no system word list";
    EXPECT_TRUE(PhoneticHints::isEnglish("keyboards"));
    EXPECT_FALSE(PhoneticHints::isEnglish("prelvik"));
}

TEST(PhoneticHints, MatchesAMisheardPhoneticTerm) {
    // The space and the tab show that terms are trimmed before they are compared and returned.
    const std::vector<std::string> dictionary{" Brelvik\t"};
    EXPECT_EQ(hints("我跟Prelvik说了", dictionary), (std::vector<Hint>{{"Prelvik", "Brelvik"}}));
    EXPECT_EQ(hints("tell prelvik now", dictionary), (std::vector<Hint>{{"prelvik", "Brelvik"}}));
    EXPECT_TRUE(hints("tell Grelvik now", dictionary).empty());   // skeleton starts differently
    EXPECT_TRUE(hints("tell BRELVIK now", dictionary).empty());   // the term itself
    EXPECT_TRUE(hints("tell Prelvik's dog", dictionary).empty()); // apostrophe
    EXPECT_TRUE(hints("Prelvik", dictionary, WordList("prelvik\n")).empty());    // an English word
    EXPECT_TRUE(hints("Prelvikk", dictionary, WordList("prelvik\n")).empty());   // a typo of one
    // The same word as in the line above, now with an empty list: it was the typo rule that held
    // it back, not its sound.
    EXPECT_EQ(hints("Prelvikk", dictionary, none), (std::vector<Hint>{{"Prelvikk", "Brelvik"}}));
    // A word is reported once per exact spelling, in order of first appearance, so the third
    // "Prelvik" adds nothing.
    EXPECT_EQ(hints("Prelvik, prelvik and Prelvik again", dictionary),
              (std::vector<Hint>{{"Prelvik", "Brelvik"}, {"prelvik", "Brelvik"}}));
}

TEST(PhoneticHints, UsesOnlyLongPlainLatinTerms) {
    EXPECT_TRUE(hints("Prelvik", {}).empty());
    // Each term breaks one rule: a space, Chinese characters, a digit, a hyphen, and a length of
    // only four letters.
    EXPECT_TRUE(hints("Prelvik Kartem 中文", {"Brel vik", "布雷尔", "Brelv1k", "Brel-vik", "Kart"}).empty());
    EXPECT_TRUE(hints("Prel", {"Brel"}).empty());  // 4 letters or fewer
}

// "Swift" is itself in the word list, so it is matched by spelling with at most one edit, and not
// by sound. A lower-case word among Latin text is too likely to be meant as written, so a capital
// or a Chinese or Japanese neighbour is required.
TEST(PhoneticHints, KnownWordTermsNeedACapitalOrChineseNeighbours) {
    const std::vector<std::string> dictionary{"Swift"};
    EXPECT_EQ(hints("I use Swiff daily", dictionary), (std::vector<Hint>{{"Swiff", "Swift"}}));
    EXPECT_TRUE(hints("I use swiff daily", dictionary).empty());
    EXPECT_EQ(hints("我用swiff写", dictionary), (std::vector<Hint>{{"swiff", "Swift"}}));
    EXPECT_EQ(hints("これはswiffです", dictionary), (std::vector<Hint>{{"swiff", "Swift"}}));
    EXPECT_EQ(hints("Swif't", dictionary), (std::vector<Hint>{{"Swif't", "Swift"}}));  // apostrophe is fine here
    EXPECT_TRUE(hints("Swi", dictionary).empty());
    EXPECT_TRUE(hints("I use Swipes", dictionary).empty());  // two edits
    EXPECT_TRUE(hints("swift", {"swift"}).empty());  // not capitalised: neither kind of term
}

TEST(PhoneticHints, TiesGoToPrefixSkeletonsThenTheFirstVowelThenDictionaryOrder) {
    // Kartem sounds krtm; Karpem and Korpem krpm (one substitution), Kartems krtms (one letter more).
    EXPECT_EQ(hints("Kartem", {"Karpem", "Kartems"}), (std::vector<Hint>{{"Kartem", "Kartems"}}));
    // Both terms sound krpm, so the first vowel decides: "Karpem" shares the "a" of "Kartem" and
    // wins although it comes second.
    EXPECT_EQ(hints("Kartem", {"Korpem", "Karpem"}), (std::vector<Hint>{{"Kartem", "Karpem"}}));
    // Both terms are one substitution away and start with the same vowel, so the earlier entry
    // wins. The next line swaps them and gets the other answer.
    EXPECT_EQ(hints("Kartem", {"Karpem", "Karlem"}), (std::vector<Hint>{{"Kartem", "Karpem"}}));
    EXPECT_EQ(hints("Kartem", {"Karlem", "Karpem"}), (std::vector<Hint>{{"Kartem", "Karlem"}}));
}

TEST(PhoneticHints, TouchesCJKLooksAtTheNeighbouringCharacters) {
    const std::string text = "中ab 𠀀cd かef";
    // The offsets count bytes: 中 takes 0 to 3, "ab" 3 to 5, the space 5 to 6, the four-byte 𠀀 6 to
    // 10 and "cd" 10 to 12.
    EXPECT_TRUE(PhoneticHints::touchesCJK(text, 3, 5));     // 中 before
    EXPECT_FALSE(PhoneticHints::touchesCJK(text, 10, 12));  // a supplementary ideograph is outside the ranges
    EXPECT_TRUE(PhoneticHints::touchesCJK("cdかef", 0, 2));  // か after
    EXPECT_FALSE(PhoneticHints::touchesCJK("ab", 0, 2));
}
