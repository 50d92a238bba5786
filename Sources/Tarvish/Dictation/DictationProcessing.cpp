// Processing a recording: the helper recognises it, the text pipeline cleans it on the worker.
#include "Tarvish/Dictation/DictationController.h"

#include "Tarvish/Dictation/DictationSteps.h"

#include "TarvishCore/Rewrite/RewriteFailure.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/Log.h"
#include "TarvishCore/Support/UUID.h"
#include "TarvishCore/Support/UserFacingError.h"

#include <fmt/format.h>

#include <utility>

namespace tarvish {

using namespace dictation;

namespace {

// Seconds. The test is strict: 0.34 s is discarded, exactly 0.35 s is processed.
constexpr double minimumSeconds = 0.35;
// Seconds. From this length on the engine is not asked for the second recognizer, even when the
// settings want it: 479 s may get both, 480 s gets the primary alone.
constexpr double secondRecognizerLimit = 480;

} // namespace

// Ends the recording at once for a local microphone, but in two stages for the phone, whose last
// audio is still on its way. A second call while draining returns early, so the phone is asked to
// end only once.
void DictationController::finish() {
    if (!isRecording() || phase_ == Phase::phoneDraining) return;
    if (session_->phone) {
        setPhase(Phase::phoneDraining);
        const std::uint64_t generation = generation_;
        // Runs later, when the dictation may have been cancelled or replaced: the generation tells
        // that apart. The phase test lets only the first call through, since `finishRecording`
        // leaves `phoneDraining`.
        auto drained = lifetime_.guard([this, generation] {
            if (current(generation) && phase_ == Phase::phoneDraining) finishRecording();
        });
        // Without a channel there is no last audio to wait for, so the recording is finished
        // within this call.
        if (!parts_.app.phoneHasChannel())
            drained();
        else
            parts_.app.phoneEnd(drained);
        return;
    }
    finishRecording();
}

// Turns the ended recording into a `Job` and passes it to `recognise`. It first stops the capture
// and its timers, then drops what is too short or a command that cannot run, and only then moves
// the samples into the job. The session is copied, as the steps below change the controller's
// state while still needing it.
void DictationController::finishRecording() {
    const Session session = *session_;
    parts_.hotkey.isDictating = false;
    parts_.hotkey.forceIdle();
    // Released before the microphone ran, nothing was recorded: the start's answer closes it if it opened.
    auto samples = phase_ == Phase::starting || injected_ ? std::vector<float>{} : parts_.recorder.stop();
    std::string id = endRecordingOnDisk();
    silenceTimer_.reset();
    const float peak = parts_.recorder.peak();
    giveSoundBack();
    bool micWasSilent = AudioRecorder::isDigitalSilence(peak);
    // Injected samples replace the recorder's, which was not stopped above for that reason. The
    // recorder's peak says nothing about them, so they never count as a silent microphone.
    if (injected_) {
        id = injected_->id;
        samples = std::move(injected_->samples);
        injected_.reset();
        micWasSilent = false;
    }
    feedTimer_.reset();
    // Taken out of the member, so from here on this function alone decides whether the session is
    // used or cancelled.
    const auto isolationSession = std::exchange(isoSession_, std::nullopt);
    // Sends the tail that the feed timer had not sent yet: with 48000 samples and `isoSent_` at
    // 40000, the last 8000 go.
    if (isolationSession && isoSent_ < samples.size())
        parts_.engine.isolationFeed(*isolationSession, std::vector<float>(samples.begin() + isoSent_, samples.end()));

    const double length = lengthOf(samples);
    if (length < minimumSeconds) {
        Log::info(fmt::format("recording too short ({:.2f}s), discarded", length));
        unfinished_.forget(id);
        if (isolationSession) parts_.engine.isolationCancel(*isolationSession);
        setPhase(Phase::idle);
        show(DictationTexts::tooShort());
        return;
    }

    const TarvishSettings& settings = parts_.app.settings();
    if (settings.playSounds)
        parts_.sounds.play(Sounds::Kind::stop, SoundTheme::droplet, session.route);
    setPhase(Phase::processing);
    // A snapshot of what this dictation needs, so that later changes to the settings or the input
    // device do not reach it. Shared, because the engine and the callbacks hold it beyond this
    // call.
    auto job = std::make_shared<Job>();
    processingJob_ = job;
    job->generation = generation_;
    job->id = id;
    job->session = session;
    job->options = parts_.app.engineOptions();
    job->options.command = session.command;
    // Turns the clean-up off for this job only, not in the settings; `clean` reads
    // `offlineSkipped` to report why the text was not rewritten. Commands are left out, as they
    // are refused below instead.
    if (!parts_.app.isOnline() && job->options.rewriteEnabled && !session.command) {
        job->options.rewriteEnabled = false;
        job->offlineSkipped = true;
    }
    job->input = inputDevice_;
    job->inputName = inputName_;
    job->isolationDevice = parts_.app.isolationDevice(inputDevice_);
    // The HUD lists only the steps that will run: offline and without an isolation device that is
    // `recognize` alone.
    std::vector<HUDStep> steps{HUDStep::recognize};
    if (job->isolationDevice) steps.push_back(HUDStep::voice);
    if (job->options.rewriteEnabled) steps.push_back(HUDStep::rewrite);
    parts_.hud.model().beginProgress(steps, session.command);
    // The recording's notes are said; the processing pill keeps its note for a press made meanwhile.
    parts_.hud.model().setNote(std::nullopt);
    parts_.hud.show(HUDPhase::processing());

    // The network went away while the command was spoken: it cannot run, and what was said is kept.
    if (session.command) {
        if (auto refusal = commandRefusal()) {
            if (isolationSession) parts_.engine.isolationCancel(*isolationSession);
            setPhase(Phase::idle);
            if (length >= keptSeconds) {
                // Copies the samples, and must stay before the next line, which moves them away.
                replaceRecoverable(Recoverable{samples, session.context, session.command, inputDevice_, inputName_, id});
                saveCancelled(std::move(samples), session, id);
            } else {
                unfinished_.forget(id);
            }
            show(DictationTexts::commandRefused(*refusal));
            return;
        }
    }

    // Moved only now, since the refused command above still needed them.
    job->samples = std::move(samples);
    job->seconds = length;
    job->keepAudio = settings.keepAudio;
    job->released = parts_.clock.now();
    job->micWasSilent = micWasSilent;
    if (inputDevice_ && !parts_.app.hasVoiceProfile(*inputDevice_)) job->learnDevice = inputDevice_;
    if (inputDevice_ == TarvishSettings::phoneMicrophoneUID)
        job->deviceName = parts_.app.firstPhoneName().value_or("iPhone");
    else
        job->deviceName = inputName_.value_or(L10n::tr("未知设备"));
    // A stop request cannot be taken back, so each job gets a new source; `clean` takes its token
    // from it.
    processing_ = std::stop_source();
    recognise(job, job->isolationDevice ? isolationSession : std::nullopt);
}

// Sends the recording to the engine and continues in the callback: a failure goes to
// `recognitionFailed`, a transcript to `clean`.
void DictationController::recognise(std::shared_ptr<Job> job, std::optional<std::string> isolationSession) {
    const std::uint64_t generation = job->generation;
    auto shown = lifetime_.guard([this, generation](const SpeechClient::Progress& progress) {
        if (current(generation)) parts_.hud.model().engineProgress(progress.stage, progress.removed, progress.recognized, progress.total);
    });
    // Goes through the main thread before the HUD is touched. It captures the executor's address
    // rather than `this`, so the call itself does not need the controller.
    auto progress = [mainThread = &parts_.mainThread, shown](const SpeechClient::Progress& progress) {
        mainThread->post([shown, progress]() mutable { shown(progress); });
    };
    // The job's own recording, kept alive with the job for as long as the engine reads it.
    parts_.engine.transcribe(SpeechClient::Recording(job, &job->samples), parts_.app.wantsWhisper() && job->seconds < secondRecognizerLimit,
                             whisperGrace, job->isolationDevice, std::move(isolationSession), progress,
                             lifetime_.guard([this, job](SpeechClient::Outcome<SpeechClient::Transcription> outcome) {
        // A cancelled or superseded dictation leaves the controller, the HUD and the recovery alone.
        if (!current(job->generation)) return;
        if (outcome.failure) {
            recognitionFailed(*job, failureText(outcome.failure));
            return;
        }
        // Read only after the failure test above. The text is put into the job before the quit
        // test, so it is already there when `keepProcessingAtQuit` runs.
        const auto& result = *outcome.value;
        job->recognised = result.primary;
        if (phase_ == Phase::pastQuitDeadline) return keepProcessingAtQuit();
        HUDModel& model = parts_.hud.model();
        model.finish(HUDStep::recognize);
        model.finish(HUDStep::voice);
        model.start(HUDStep::rewrite);
        // Other stages leave the last isolation in the model as it was.
        if (result.isolation && result.isolation->stage == VoiceIsolation::Decision::Stage::extracted) {
            Log::info(fmt::format("only my voice: removed {:.1f}s of other speech", result.isolation->otherSeconds));
            parts_.app.setLastIsolation(*result.isolation);
        }
        clean(job, result.primary, result.secondary);
    }));
}

// The reason goes to the log only; the HUD shows a general message. The samples are copied, as the
// job may still be shared.
void DictationController::recognitionFailed(const Job& job, const std::string& reason) {
    Log::info("recognition failed: " + reason);
    // Its copy on disk stays with it: the recording is kept across a quit and a crash.
    replaceRecoverable(Recoverable{job.samples, job.session.context, job.session.command, job.input, job.inputName, job.id});
    setPhase(Phase::idle);
    show(DictationTexts::recognitionFailed());
}

// Runs the text pipeline for the job and delivers its output. The generation is tested again
// because an output may already be waiting for the main thread when a cancel comes.
void DictationController::clean(std::shared_ptr<Job> job, const Transcript& primary,
                                const std::optional<Transcript>& secondary) {
    runPipeline(primary, secondary, job->session.context, job->options, processing_.get_token(),
                [this, job](DictationOutput output) {
        if (!current(job->generation)) return;
        parts_.hud.model().finish(HUDStep::rewrite);
        if (job->offlineSkipped) output.rewriteError = RewriteFailure::offline();
        deliver(job, std::move(output));
    });
}

// Runs the blocking pipeline call on the worker and brings the output back to the main thread.
// When `stop` comes before the work starts, `done` is never called, so callers must not rely on it
// for tidying up.
void DictationController::runPipeline(const Transcript& primary, const std::optional<Transcript>& secondary,
                                      const std::optional<DictationContext>& context, const EngineOptions& options,
                                      std::stop_token stop, std::function<void(DictationOutput)> done) {
    // Local pointers keep `this` out of the worker's task. The capture by value also copies the
    // transcripts, context and options, whose references may end before the worker runs.
    DictationEngine* pipeline = &parts_.pipeline;
    MainThreadExecutor* mainThread = &parts_.mainThread;
    parts_.pipelineWorker.post([=, done = lifetime_.guard(std::move(done))] {
        // A cancel that came before the worker picked this up sends nothing anywhere.
        if (stop.stop_requested()) return;
        // The token goes along, so a cancel can also reach work under way; whatever output comes
        // back is still posted, and the caller's `done` decides whether it counts.
        auto output = pipeline->finish(primary, secondary, context, options, stop);
        mainThread->post([done, output = std::move(output)]() mutable { done(std::move(output)); });
    });
}

} // namespace tarvish
