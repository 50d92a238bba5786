#pragma once

#include "TarvishCore/ASR/Transcript.h"
#include "TarvishCore/Rewrite/RewriteFailure.h"
#include "TarvishCore/Rewrite/RewriteResult.h"

#include <optional>
#include <string>

namespace tarvish {

// What one dictation gives after the text pipeline.
struct DictationOutput {
    std::string text; // what is inserted
    Transcript primary; // as it was passed in
    std::optional<Transcript> secondary; // only when the options let it be used
    std::optional<RewriteResult> rewrite; // when the language model answered
    std::optional<RewriteFailure> rewriteError; // why it did not, or that some pieces of a long text failed
    double totalSeconds = 0;

    bool operator==(const DictationOutput&) const = default;
};

} // namespace tarvish
