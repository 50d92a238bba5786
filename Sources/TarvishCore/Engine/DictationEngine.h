#pragma once

#include "TarvishCore/ASR/Transcript.h"
#include "TarvishCore/Engine/DictationOutput.h"
#include "TarvishCore/Engine/EngineOptions.h"
#include "TarvishCore/Rewrite/DictationContext.h"
#include "TarvishCore/Rewrite/Rewriter.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace tarvish {

// Turns what the recognizers heard into the text that is inserted: strips recognizer markup and, when
// a language-model service is configured, has it tidy the transcript (in parallel pieces for a long
// one) or apply a spoken command. Wherever the service fails the recognizer's text is kept; finish
// never fails. It blocks while the requests run, so callers on the main thread run it on a worker;
// several calls may run at once.
class DictationEngine {
public:
    explicit DictationEngine(std::shared_ptr<Rewriter> rewriter);

    const std::shared_ptr<Rewriter>& rewriter() const { return rewriter_; }

    DictationOutput finish(const Transcript& primary, const std::optional<Transcript>& secondary,
                           const std::optional<DictationContext>& context, const EngineOptions& options,
                           std::stop_token stop = {}) const;

    // The recognizer's text without its "<|...|>" tags and leading full stops, trimmed.
    static std::string cleanRaw(std::string_view text);

    // Requests in flight at once for the pieces of a long text.
    static constexpr std::size_t maxPiecesInFlight = 4;

private:
    std::shared_ptr<Rewriter> rewriter_;
};

} // namespace tarvish
