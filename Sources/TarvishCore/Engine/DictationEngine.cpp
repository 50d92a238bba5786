/*
 * Turns a transcript into the text to insert by one of four routes: the cleaned text alone, a
 * command, parallel requests for a long transcript, or a single clean-up request. The routes share
 * one answer type that carries text, an optional model result and an optional error, so a failed
 * request becomes data and not an exception. The cleaned transcript replaces a failed or rejected
 * reply, while an empty command reply leaves the text empty. The caller's stop token is handed
 * down to the rewriter on the routes that use it.
 */
#include "TarvishCore/Engine/DictationEngine.h"

#include "TarvishCore/Engine/Chunking.h"
#include "TarvishCore/Rewrite/CommandPrompt.h"
#include "TarvishCore/Rewrite/PhoneticHints.h"
#include "TarvishCore/Rewrite/RewritePrompt.h"
#include "TarvishCore/Rewrite/TextNorm.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace tarvish {

namespace {

using std::chrono::steady_clock;

double secondsSince(steady_clock::time_point start) {
    return std::chrono::duration<double>(steady_clock::now() - start).count();
}

// The view points into the transcript, which has to outlive it.
std::optional<std::string_view> textOf(const std::optional<Transcript>& transcript) {
    if (!transcript) return std::nullopt;
    return std::string_view(transcript->text);
}

std::optional<std::string_view> viewOf(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return std::string_view(*text);
}

// The text to insert for a result: when both replies were rejected, the recognizer's text without its
// markup, never the raw text with its tags.
std::string insertedText(const RewriteResult& result, std::string_view source) {
    return result.outcome == RewriteResult::Outcome::fallback ? DictationEngine::cleanRaw(source) : result.text;
}

// The error does not exclude a rewrite result: an empty command reply or a partly failed set of
// pieces carries both. The result is absent when no request was made or when a single request
// threw.
struct Answer {
    std::string text;
    std::optional<RewriteResult> rewrite;
    std::optional<RewriteFailure> error;
};

// Clean-up requests are guarded and bring a second prompt for a retry; commands have neither.
struct Request {
    std::string system;
    std::string user;
    bool guarded;
    std::optional<std::string> retryUser;
};

// One clean-up or command request over the whole transcript; a failure keeps the cleaned text.
Answer sendOne(Rewriter& rewriter, const Request& request, const std::string& source,
               const std::optional<Transcript>& secondary, const std::vector<std::string>& dictionary,
               const std::string& cleaned, const std::stop_token& stop) {
    // The first entry is the second transcript's place, left empty when there is none, so the
    // dictionary terms start at index 1.
    std::vector<std::string> alternates{secondary ? secondary->text : std::string()};
    alternates.insert(alternates.end(), dictionary.begin(), dictionary.end());
    try {
        RewriteResult result = rewriter.rewrite(request.system, request.user, source, request.guarded, alternates,
                                                request.retryUser, stop);
        std::string text = insertedText(result, source);
        return {std::move(text), std::move(result), std::nullopt};
    } catch (const std::exception& error) {
        return {cleaned, std::nullopt, RewriteFailure::of(error)};
    }
}

// A command's reply replaces the selection: an empty one is an error, and nothing is to be inserted.
Answer command(Answer answer) {
    // An answer that already has an error passes through unchanged. For an empty reply the model
    // result is kept, and only the text is cleared.
    if (!answer.error && UnicodeText::trimmingWhitespaceAndNewlines(answer.text).empty())
        return {"", std::move(answer.rewrite), RewriteFailure::emptyReply()};
    return answer;
}

Request commandRequest(const Transcript& primary, const std::optional<Transcript>& secondary,
                       const std::optional<DictationContext>& context, const EngineOptions& options) {
    return {CommandPrompt::system(options.script),
            CommandPrompt::user(primary.text, textOf(secondary), context.value_or(DictationContext{})), false,
            std::nullopt};
}

Request cleanupRequest(const Transcript& primary, const std::optional<Transcript>& secondary,
                       const std::optional<DictationContext>& context, const EngineOptions& options) {
    // Both transcripts are searched, so a term that only the second recognizer caught can still
    // give a hint. The blank keeps the last word of one from running into the first word of the
    // other.
    const auto hints =
        PhoneticHints::match(primary.text + " " + (secondary ? secondary->text : std::string()), options.dictionary);
    // The retry goes without the screen context, which a drifted reply may have followed.
    const bool twoHypotheses = secondary.has_value();
    return {RewritePrompt::system(options.script, options.dictionary, twoHypotheses, viewOf(options.corrections)),
            RewritePrompt::user(primary.text, textOf(secondary), context, hints), true,
            RewritePrompt::user(primary.text, textOf(secondary), std::nullopt, hints)};
}

// A long transcript in pieces, at most a few requests at a time; a failed piece keeps its cleaned text.
Answer sendPieces(Rewriter& rewriter, const std::string& transcript, const std::optional<DictationContext>& context,
                  const EngineOptions& options, steady_clock::time_point start, const std::stop_token& stop) {
    const std::vector<std::string> pieces = Chunking::pieces(transcript, Chunking::size);
    // The pieces come from the primary transcript alone, so the prompt is built for a single
    // hypothesis.
    const std::string system =
        RewritePrompt::system(options.script, options.dictionary, false, viewOf(options.corrections));

    // Sized before the workers start: each index is written by one worker only, so no lock is
    // needed and the order of the text survives replies that arrive out of order.
    std::vector<std::optional<RewriteResult>> results(pieces.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // The atomic increment gives out each index once. A worker takes the next piece as soon as
        // it is done, so a slow request does not hold back the others, and it ends when the index
        // passes the last piece.
        for (std::size_t i = next++; i < pieces.size(); i = next++) {
            try {
                // Only the first piece carries the context, while hints are matched for each piece
                // against its own text.
                const std::string user = RewritePrompt::user(pieces[i], std::nullopt, i == 0 ? context : std::nullopt,
                                                              PhoneticHints::match(pieces[i], options.dictionary));
                results[i] = rewriter.rewrite(system, user, pieces[i], true, {}, std::nullopt, stop);
            } catch (const std::exception&) {
                // The piece keeps its own text; why it failed is not reported piece by piece.
            }
        }
    };
    {
        // Leaving this block joins the workers, so the results are complete before they are read
        // below. The work function takes no token from its thread, so the stop request made by the
        // destructor does not cut a request short; only the caller's token is passed on.
        std::vector<std::jthread> workers;
        for (std::size_t i = 0; i < std::min(pieces.size(), DictationEngine::maxPiecesInFlight); ++i)
            workers.emplace_back(work);
    }

    RewriteResult combined;
    bool allAnswered = true;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        // Pieces arrive trimmed, so without this break the last word of one would touch the first
        // word of the next. The white space of the original text at the cut is not restored.
        if (i > 0) combined.text += "\n\n";
        if (const auto& result = results[i]) {
            combined.text += insertedText(*result, pieces[i]);
            combined.inputTokens += result->inputTokens;
            combined.cachedTokens += result->cachedTokens;
            combined.outputTokens += result->outputTokens;
        } else {
            combined.text += DictationEngine::cleanRaw(pieces[i]);
            allAnswered = false;
        }
    }
    // A piece whose reply was rejected still counts as answered, although its own cleaned text was
    // inserted. Only a request that threw leaves its slot empty and so leads to the fallback
    // outcome and the partial warning.
    combined.outcome = allAnswered ? RewriteResult::Outcome::ok : RewriteResult::Outcome::fallback;
    // Elapsed time since finish began, not the sum of the requests, which overlap.
    combined.seconds = secondsSince(start);
    std::optional<RewriteFailure> warning;
    if (!allAnswered) warning = RewriteFailure::partial();
    // Copied before the combined result is moved into the answer; both end up with the same text.
    std::string text = combined.text;
    return {std::move(text), std::move(combined), std::move(warning)};
}

} // namespace

DictationEngine::DictationEngine(std::shared_ptr<Rewriter> rewriter) : rewriter_(std::move(rewriter)) {}

DictationOutput DictationEngine::finish(const Transcript& primary, const std::optional<Transcript>& secondary,
                                        const std::optional<DictationContext>& context, const EngineOptions& options,
                                        std::stop_token stop) const {
    const auto start = steady_clock::now();
    // The second transcript is dropped unless both options are on. What is kept is also returned
    // in the output, even for a long transcript, whose requests do not include it.
    const std::optional<Transcript> kept =
        options.useSecondEngine && options.rewriteEnabled ? secondary : std::optional<Transcript>();
    const std::string cleaned = cleanRaw(primary.text);

    // The language model always gets the transcript as it was received; the cleaned text stands in
    // wherever no answer is used.
    Answer answer;
    // The order of the tests matters: a transcript without content never reaches the model, and a
    // command is recognised before the length is looked at, so a long one is not cut. Exactly
    // 2,400 characters still go out as one request; 2,401 take the route of pieces, which may
    // yield a single piece if no sentence end follows character 1,799.
    if (!options.rewriteEnabled || TextNorm::normalized(primary.text).empty())
        answer = {cleaned, std::nullopt, std::nullopt};
    else if (options.command)
        answer = command(sendOne(*rewriter_, commandRequest(primary, kept, context, options), primary.text, kept,
                                 options.dictionary, cleaned, stop));
    else if (UnicodeText::characterCount(primary.text) > Chunking::threshold)
        answer = sendPieces(*rewriter_, primary.text, context, options, start, stop);
    else
        answer = sendOne(*rewriter_, cleanupRequest(primary, kept, context, options), primary.text, kept,
                         options.dictionary, cleaned, stop);

    return {std::move(answer.text), primary, kept, std::move(answer.rewrite), std::move(answer.error),
            secondsSince(start)};
}

std::string DictationEngine::cleanRaw(std::string_view text) {
    // A tag runs from "<|" to "|>" with no bar in between. "<|en|>. Hello " becomes ". Hello ",
    // loses its leading full stop and is trimmed to "Hello".
    static const UnicodeText::Regex tags(R"(<\|[^|]*\|>)");
    std::string cleaned = tags.replacingAll(text, "");
    std::string_view rest(cleaned);
    // Before the trim: a blank before a full stop keeps it.
    while (true) {
        if (rest.starts_with(".")) rest.remove_prefix(1);
        else if (rest.starts_with("。")) rest.remove_prefix(std::string_view("。").size());
        else break;
    }
    // The remaining view points into a local string, so the result has to be a copy.
    return std::string(UnicodeText::trimmingWhitespaceAndNewlines(rest));
}

} // namespace tarvish
