#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvish {

// The outcome of one clean-up call of the rewriter.
struct RewriteResult {
    // The stored words are among the outcome words of history items.
    enum class Outcome {
        ok,       // the first reply was used
        retried,  // the first reply was rejected by the guard, the second was used
        fallback, // both replies were rejected; the text is the source
        skipped,  // the source had nothing to rewrite; no request was made
    };

    std::string text;
    Outcome outcome = Outcome::ok;
    double seconds = 0; // the whole call, both attempts and any retry pause included
    std::int64_t inputTokens = 0; // summed over attempts, like the two counts below
    std::int64_t cachedTokens = 0;
    std::int64_t outputTokens = 0;

    bool operator==(const RewriteResult&) const = default;
};

std::string_view toString(RewriteResult::Outcome outcome);
std::optional<RewriteResult::Outcome> rewriteOutcomeFromString(std::string_view text);

} // namespace tarvish
