#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvish {

class CorrectionMemory;
class Rewriter;
struct TarvishSettings;

// Turning the user's correction of a dictation into learning: the terms the correction fixed, asked of
// the language model, and the whole learning step for an edit made in the history page.
namespace EditLearner {

// The system prompt of the corrected-terms request.
extern const std::string_view system;

// The request's user text: both texts between their tags, neutralised.
std::string correctedTermsRequest(std::string_view inserted, std::string_view edited);
// The output-token limit of a term-extraction request whose user text is `user`: the reply may list about
// as much as the request holds.
std::int64_t termsTokenLimit(std::string_view user);

// The proper nouns and terms the user corrected, spelled as in `edited`; empty when the request fails or
// its reply is not a JSON array of texts. Blocks while the request runs.
std::vector<std::string> correctedTerms(std::string_view inserted, std::string_view edited, Rewriter& rewriter);

struct HistoryLearning {
    bool remembered = false; // the edit was a correction
    std::vector<std::string> terms;
    bool operator==(const HistoryLearning&) const = default;
};

// Learns from an edit of a history entry: remembers a correction and asks for the corrected terms
// (with `learner` when one is given and has a back-end, and a service is configured). Never fails.
HistoryLearning learnFromHistoryEdit(std::string_view previous, std::string_view edited,
                                     const TarvishSettings& settings, CorrectionMemory& corrections,
                                     Rewriter* learner);

} // namespace EditLearner

} // namespace tarvish
