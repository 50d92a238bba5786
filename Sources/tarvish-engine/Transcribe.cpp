// The "transcribe" request: the whole recording of one dictation, recognised by the primary (and,
// when asked and ready in time, the secondary) recognizer; with only-my-voice on, isolated against the
// device's voice profile at the same time and recognised again when other speech was cut out.

#include "tarvish-engine/EngineHelper.h"
#include "tarvish-engine/RequestKeys.h"

#include "TarvishCore/Engine/EngineIPC.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/Log.h"

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <stop_token>
#include <thread>

namespace tarvish {

namespace {

// Samples per second of the received audio. Dividing a sample count by it gives seconds, so 80,000
// samples are 5.0 s.
constexpr int sampleRate = 16000;

// Read from the steady clock, so a change of the system time during a request cannot distort the
// logged durations.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// Answers with one reply after any progress frames: an error when the primary recognizer is
// missing, else both transcripts and the isolation decision. A failed isolation is no error; the
// transcripts of the unprocessed recording stand.
void EngineHelper::transcribe(const nlohmann::json& request) {
    // The audio follows its request on the same pipe, so it is taken before anything can return;
    // left there, the loop would parse it as the next request. The span points into audio_ and
    // holds until the next readAudio.
    const std::span<const float> recording = readAudio(request);
    const bool progress = RequestKeys::flag(request, "progress", false);
    const auto recognizers = awaitRecognizers(RequestKeys::flag(request, "whisper", false),
                                              RequestKeys::seconds(request, "grace", 1.0), progress);
    // Only the primary recognizer is indispensable. Without the second one the request goes on and
    // its transcript stays empty.
    if (!recognizers.sense) {
        reply({{"error", L10n::noop("语音模型加载失败")}});
        return;
    }
    // Stays null in the reply when no profile applies or isolation gives no result.
    nlohmann::json iso = nullptr;
    std::optional<VoiceProfile> profile;
    const auto device = RequestKeys::text(request, "device");
    if (RequestKeys::flag(request, "isolate", false) && device)
        profile = VoiceProfile::load(models_.voiceProfileURL(*device));

    Transcripts transcripts;
    if (!profile) {
        transcripts = recognize(recording, recognizers, progress);
    } else {
        const auto start = std::chrono::steady_clock::now();
        // Taken out of the table whatever happens next, and released (not cancelled) once used.
        std::unique_ptr<IsolationSession> session;
        if (const auto id = RequestKeys::text(request, "session")) {
            // An unknown id leaves the session null, and isolateOnly then works on the whole
            // recording.
            if (const auto found = sessions_.find(*id); found != sessions_.end()) {
                session = std::move(found->second);
                sessions_.erase(found);
            }
        }
        // The session is only lent here. isolate joins its thread before it returns, so nothing
        // uses the session any more when it is retired below.
        auto [isolated, raw] = isolate(recording, recognizers, *profile, session.get(), progress);
        retire(std::move(session));
        transcripts = std::move(raw);
        if (isolated) {
            const auto& decision = isolated->decision;
            iso = EngineIPC::encode(decision);
            Log::info(fmt::format("isolation: {} (min {:.2f}, removed {:.1f}s) in {:.2f}s{}", toString(decision.stage),
                                  decision.minSimilarity, decision.otherSeconds, secondsSince(start),
                                  isolated->prepared ? " (prepared while recording)" : ""));
            // When nothing was cut out, the transcripts made beside the isolation are kept and a
            // second recognition is spared.
            if (decision.removed()) {
                sendProgress(progress, "reasr", true);
                const auto again = std::chrono::steady_clock::now();
                // Replaces both transcripts. This call sets a deadline of its own, so the second
                // recognizer gets the full budget again.
                transcripts = recognize(isolated->audio, recognizers, progress);
                Log::info(fmt::format("isolation: recognized the cleaned audio again ({:.2f}s)", secondsSince(again)));
            }
        }
    }
    reply({{"a", EngineIPC::encode(transcripts.primary)}, {"b", EngineIPC::encode(transcripts.secondary)}, {"iso", iso}});
}

// Loads on another thread while this one keeps time. With a beat of 2 s, a load of 5 s sends
// frames after about 2 s and 4 s; one that is ready within the first beat sends none.
EngineHost::Recognizers EngineHelper::awaitRecognizers(bool whisper, double whisperGrace, bool progress) {
    // The async policy is required: a deferred task would never report ready, and the loop below
    // would not end. The captured references stay valid because the result is collected before
    // this function returns.
    auto loaded = std::async(std::launch::async, [&] { return host_.recognizers(whisper, whisperGrace); });
    while (loaded.wait_for(loadBeat) != std::future_status::ready) sendProgress(progress, {{"progress", "load"}});
    return loaded.get();
}

// Starts the second recognizer first so that both overlap, then runs the primary, then waits only
// for what is left of the budget. If the primary takes 30 s of 120 s, at most 90 s remain for the
// wait.
EngineHelper::Transcripts EngineHelper::recognize(std::span<const float> recording,
                                                  const EngineHost::Recognizers& recognizers, bool progress) {
    // Whisper decodes on a thread of its own; the primary recognizer runs here, on the thread that
    // called, as it runs in-process.
    const auto deadline = std::chrono::steady_clock::now() + secondaryBudget_;
    // Stays invalid when there is no second recognizer or its start throws; the whole wait below
    // is then skipped.
    std::shared_future<Transcript> whisper;
    std::stop_source abandon;
    if (recognizers.whisper) {
        try {
            whisper = recognizers.whisper->transcribe({recording.begin(), recording.end()}, abandon.get_token());
        } catch (const std::exception&) {
        }
    }
    const double total = static_cast<double>(recording.size()) / sampleRate;
    // Turns a position in samples into seconds: position 48,000 of a recording of 160,000 samples
    // reports 3.0 done of 10.0.
    const auto reached = [&](std::size_t position) {
        sendProgress(progress, {{"progress", "part"}, {"done", static_cast<double>(position) / sampleRate}, {"total", total}});
    };
    Transcript primary;
    try {
        reached(0);
        primary = recognizers.sense->transcribe(recording, sampleRate, reached);
    } catch (const std::exception&) {
        // An empty transcript that still names its engine stands in for the failed one, so the
        // reply keeps its form and a good second transcript is still delivered.
        primary = Transcript{"", std::nullopt, recognizers.sense->engine(), 0};
    }
    std::optional<Transcript> secondary;
    if (whisper.valid()) {
        // Zero or less when the primary used up the budget. No "second" frame goes then, and
        // wait_until returns at once, yet a transcript that is already finished is still taken.
        const std::chrono::duration<double> left = deadline - std::chrono::steady_clock::now();
        if (left.count() > 0 && whisper.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            sendProgress(progress, {{"progress", "second"}, {"within", left.count()}});
        // A decode over its budget serves nobody: it is abandoned (it ends with the window it is
        // decoding), so that the next request's decode does not wait behind the rest of it.
        if (whisper.wait_until(deadline) != std::future_status::ready) {
            abandon.request_stop();
            Log::info(fmt::format("whisper: no second transcript, not ready within {}s; abandoned",
                                  std::chrono::duration_cast<std::chrono::seconds>(secondaryBudget_).count()));
        } else {
            try {
                // Rethrows what the decode threw; the reply then carries the primary transcript
                // alone.
                secondary = whisper.get();
            } catch (const std::exception&) {
                secondary.reset();
            }
        }
    }
    return {std::move(primary), std::move(secondary)};
}

// The two threads write separate results, isolated there and raw here, and both are read only
// after the join, so they need no lock. Whichever work ends first sends its frame first: "voice"
// and "asr" have no fixed order.
std::pair<std::optional<EngineHelper::Isolated>, EngineHelper::Transcripts>
EngineHelper::isolate(std::span<const float> recording, const EngineHost::Recognizers& recognizers,
                      const VoiceProfile& profile, IsolationSession* session, bool progress) {
    std::optional<Isolated> isolated;
    Transcripts raw;
    {
        // Joined before this frame goes, whatever happens to the recognition beside it.
        std::jthread isolation([&] {
            isolated = isolateOnly(recording, profile, session);
            sendProgress(progress, "voice", isolated && isolated->decision.removed());
        });
        raw = recognize(recording, recognizers, progress);
        sendProgress(progress, "asr", false);
    }
    return {std::move(isolated), std::move(raw)};
}

// Tries the session first, then the isolator on the whole recording. Gives nothing when there is
// no isolator or its processing fails.
std::optional<EngineHelper::Isolated> EngineHelper::isolateOnly(std::span<const float> recording,
                                                                const VoiceProfile& profile, IsolationSession* session) {
    if (session) {
        try {
            // An empty result means that the session cannot serve this recording; control then
            // falls through to the isolator, as after an exception.
            if (auto prepared = session->finish(recording)) {
                const auto stats = session->finishStats();
                Log::info(fmt::format("isolation: spans {}, ready before stop {}", stats.planned, stats.ready));
                return Isolated{std::move(prepared->audio), prepared->decision, true};
            }
        } catch (...) {
            // The whole recording is isolated instead.
        }
    }
    const auto isolator = host_.voiceIsolator();
    if (!isolator) return std::nullopt;
    try {
        auto processed = isolator->process(recording, profile);
        return Isolated{std::move(processed.audio), processed.decision, false};
    } catch (const std::exception& error) {
        Log::info(std::string("isolation: failed: ") + error.what());
        return std::nullopt;
    }
}

void EngineHelper::sendProgress(bool progress, const char* stage, bool removed) {
    sendProgress(progress, {{"progress", stage}, {"removed", removed}});
}

// The one place where the request's "progress" flag is checked, so callers send unconditionally.
// The isolation thread may call it too, because reply writes under its lock.
void EngineHelper::sendProgress(bool progress, nlohmann::json frame) {
    if (progress) reply(std::move(frame));
}

} // namespace tarvish
