#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What the user did to a dictation result after it was inserted: finding the inserted text (or what
// the user made of it) in the field, judging whether the change is a small correction worth learning,
// and separating a correction into its content part and its punctuation part. Texts are handled as
// user-perceived characters; two characters are equal when they are canonically equivalent.
namespace tarvish::EditLearner {

enum class Verdict { unchanged, layoutOnly, tooLarge, correction };

// The inserted text's span in a field; positions are character offsets, `end` exclusive, `total` the
// field's length.
struct Match {
    std::string text;
    std::size_t cost = 0;
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t total = 0;
    bool operator==(const Match&) const = default;
};

// A correction taken apart; each text is absent when it equals the text before the edit.
struct Split {
    std::optional<std::string> content;     // only the changes to words and numbers
    std::optional<std::string> punctuation; // only the changes to punctuation marks
    std::optional<std::string> both;        // every change except those to layout
    bool touchesWord = false;               // the edit made a token with punctuation inside (3.14, node.js)
    std::optional<std::string> punctuationKey; // "-" removed marks, "+" added marks, each sorted
    bool operator==(const Split&) const = default;
};

Verdict classify(std::string_view inserted, std::string_view edited);

// Whether the application is a terminal (of the table shared with the inserter), which is watched with
// more tolerance.
bool isTerminal(const std::optional<std::string>& bundleID);

Split split(std::string_view before, std::string_view after);

// Where `inserted`, perhaps edited, stands in `field`; `hint` is the approximate character position of
// the insertion. Nothing for an inserted text without content or of more than 2000 characters.
std::optional<Match> locateSpan(std::string_view inserted, std::string_view field, std::optional<std::size_t> hint);

// Unit-cost edit distance between two texts, counted in characters compared exactly.
std::size_t levenshtein(std::string_view a, std::string_view b);

} // namespace tarvish::EditLearner
