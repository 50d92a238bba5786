// Cancelling, recovering and keeping at quit: a cancelled recording is recognised for the history, the
// last one can be run again, and what a quit finds unfinished is kept on disk until the history has it.
#include "Tarvish/Dictation/DictationController.h"

#include "Tarvish/Dictation/DictationSteps.h"

#include "TarvishCore/Support/Log.h"
#include "TarvishCore/Support/UUID.h"

#include <fmt/format.h>

#include <utility>

namespace tarvish {

using namespace dictation;

void DictationController::stopTimers() {
    silenceTimer_.reset();
    feedTimer_.reset();
}

void DictationController::cancel() {
    Log::info("cancel");
    if (isRecording() && parts_.app.settings().playSounds)
        parts_.sounds.play(Sounds::Kind::cancel, SoundTheme::droplet, session_->route);
    parts_.hotkey.isDictating = false;
    parts_.hotkey.forceIdle();
    if (phase_ == Phase::idle) return;
    if (isProcessing()) {
        ++generation_;
        processing_.request_stop();
        if (processingJob_) unfinished_.forget(processingJob_->id); // dropped, as the user asked
        abandonWrite();
        setPhase(Phase::idle);
        parts_.hud.hide();
        return;
    }
    ++generation_;
    const Session session = *session_;
    if (session.phone) parts_.app.phoneEnd([] {});
    // Before the microphone runs there is nothing to keep; the start's answer closes it if it opened.
    auto samples = phase_ == Phase::starting ? std::vector<float>{} : parts_.recorder.stop();
    const std::string id = endRecordingOnDisk();
    stopTimers();
    if (isoSession_) {
        parts_.engine.isolationCancel(*isoSession_);
        isoSession_.reset();
    }
    giveSoundBack();
    setPhase(Phase::idle);
    if (lengthOf(samples) >= keptSeconds) {
        replaceRecoverable(Recoverable{samples, session.context, session.command, inputDevice_, inputName_, id});
        saveCancelled(std::move(samples), session, id);
    } else {
        unfinished_.forget(id);
        parts_.hud.hide();
    }
}

void DictationController::cancelForQuit(std::function<void()> settled) {
    if (!unfinished_.beginQuit()) return; // the first quit's wait goes on
    // From here the quit keeps what is unfinished itself, whole, on this thread.
    if (recordingOnDisk_) recordingOnDisk_->abandon();
    if (isProcessing()) {
        keepProcessingOnDisk();
        setPhase(Phase::processingAtQuit);
        unfinished_.saveBegan();
        const std::uint64_t generation = generation_;
        after(quitDeliveryWait, [this, generation] {
            if (!current(generation) || phase_ != Phase::processingAtQuit) return;
            setPhase(Phase::pastQuitDeadline);
            keepProcessingAtQuit();
        });
    } else {
        cancel();
    }
    restoreOthers();
    unfinished_.settleWith(std::move(settled));
}

void DictationController::keepProcessingAtQuit() {
    const auto job = processingJob_;
    // Not recognised yet: kept when the recognition answers. On its way into the application: the
    // insertion's own bound ends it.
    if (!job || !job->recognised || job->delivering) return;
    HistoryItem item = cancelledEntry(job->id, job->session, lengthOf(job->samples));
    item.text = item.rawText = job->recognised->text;
    storeCancelled(item, job->samples);
    Log::info("quit: the dictation in processing was kept in the history");
    ++generation_;
    processing_.request_stop();
    setPhase(Phase::idle);
}

HistoryItem DictationController::cancelledEntry(const std::string& id, const Session& session, double length) const {
    return HistoryItem{id, parts_.clock.now(), "", "", session.appName, session.bundleID, length, 0, "cancelled",
                       std::nullopt, 0};
}

void DictationController::storeCancelled(const HistoryItem& item, const std::vector<float>& samples,
                                         std::function<void(HistoryWrite)> answered) {
    addToHistory(item, parts_.app.settings().keepAudio ? samples : std::vector<float>{}, std::move(answered));
    Log::info(fmt::format("cancelled dictation saved to history ({:.1f}s audio)", item.durationSeconds));
}

void DictationController::addToHistory(const HistoryItem& item, std::vector<float> recording,
                                       std::function<void(HistoryWrite)> answered) {
    // Recognised after the user emptied the history, from a recording said before: it stays cleared.
    if (unfinished_.clearedAway(item)) {
        Log::info("a dictation said before the history was cleared was not stored");
        unfinished_.forget(item.id);
        return;
    }
    unfinished_.writeBegan();
    unfinished_.track({item, true, recording});
    parts_.app.addHistory(item, std::move(recording), lifetime_.guard([this, id = item.id, answered = std::move(answered)](HistoryWrite answer) {
        if (answer.stored)
            unfinished_.forget(id);
        else if (answer.noSpace)
            unfinished_.waitForRoom(id);
        else
            unfinished_.leaveForNextStart(id);
        if (answered) answered(answer);
        // There is room again: what the full disk refused before goes in behind this one.
        if (answer.stored)
            for (auto& waiting : unfinished_.takeWaitingForRoom())
                addToHistory(waiting.item, std::move(waiting.samples), nullptr);
        unfinished_.writeEnded();
    }));
}

void DictationController::keepProcessingOnDisk() {
    const auto job = processingJob_;
    if (!job || job->samples.empty()) return;
    UnfinishedDictations::Dictation dictation{cancelledEntry(job->id, job->session, job->seconds), false, job->samples};
    if (job->recognised) {
        dictation.item.text = dictation.item.rawText = job->recognised->text;
        dictation.recognised = true;
        if (!parts_.app.settings().keepAudio) dictation.samples.clear();
    }
    unfinished_.keepOnDisk(dictation);
}

// The folder is read off the main thread; its dictations then go the way of a cancelled recording,
// without a word on the HUD.
void DictationController::finishKept() {
    MainThreadExecutor* mainThread = &parts_.mainThread;
    auto found = lifetime_.guard([this](std::vector<UnfinishedDictations::Dictation> dictations) {
        // A quit begun meanwhile has kept its own dictations there: all of them wait for the next start.
        if (unfinished_.quitting()) return;
        for (auto& dictation : dictations) finishKept(std::move(dictation));
    });
    parts_.pipelineWorker.post([mainThread, kept = unfinished_.folder(), found] {
        auto dictations = kept->all();
        if (dictations.empty()) return;
        mainThread->post([found, dictations = std::move(dictations)]() mutable { found(std::move(dictations)); });
    });
}

void DictationController::finishKept(UnfinishedDictations::Dictation dictation) {
    unfinished_.takeOver(dictation.item.id);
    // The folder was read while the history's clearing or the start's pruning went through it.
    if (unfinished_.clearedAway(dictation.item) || olderThanTheHistoryKeeps(dictation.item))
        return unfinished_.forget(dictation.item.id);
    Log::info(fmt::format("finishing a dictation the last quit kept ({:.1f}s audio)", dictation.item.durationSeconds));
    if (!dictation.recognised) return recogniseForHistory(std::move(dictation), std::nullopt, false);
    const HistoryItem item = dictation.item;
    // Kept with its recording when the user kept recordings then; only while they still do.
    addToHistory(item, parts_.app.settings().keepAudio ? std::move(dictation.samples) : std::vector<float>{}, nullptr);
}

bool DictationController::olderThanTheHistoryKeeps(const HistoryItem& item) const {
    const auto days = parts_.app.settings().historyDays;
    return days && item.createdAt < parts_.clock.now() - std::chrono::days(*days);
}

void DictationController::saveCancelled(std::vector<float> samples, Session session, const std::string& id) {
    parts_.hud.hide();
    const double length = lengthOf(samples);
    recogniseForHistory({cancelledEntry(id, session, length), false, std::move(samples)}, session.context, true);
}

void DictationController::beginRecordingOnDisk() {
    recordingOnDiskId_ = randomUUIDString();
    recordingOnDisk_ = std::make_shared<RecordingOnDisk>(unfinished_.folder(), parts_.keeping,
                                                         cancelledEntry(recordingOnDiskId_, *session_, 0));
    unfinished_.takeOver(recordingOnDiskId_);
    parts_.recorder.setTap(recordingOnDisk_->tap());
}

std::string DictationController::endRecordingOnDisk() {
    parts_.recorder.setTap(nullptr);
    if (recordingOnDiskId_.empty()) return randomUUIDString();
    recordingOnDisk_->end();
    return std::exchange(recordingOnDiskId_, {});
}

void DictationController::replaceRecoverable(std::optional<Recoverable> next, const std::string& inUse) {
    if (recoverable_ && recoverable_->id != inUse && (!next || next->id != recoverable_->id))
        unfinished_.letGo(recoverable_->id);
    recoverable_ = std::move(next);
}

// The user did not let the text be delivered: it is never sent to a language model.
void DictationController::recogniseForHistory(UnfinishedDictations::Dictation dictation,
                                              std::optional<DictationContext> context, bool announce) {
    EngineOptions options = parts_.app.engineOptions();
    options.command = false;
    options.rewriteEnabled = false;
    const bool whisper = parts_.app.wantsWhisper();
    const HistoryItem item = dictation.item;
    auto kept = std::make_shared<std::vector<float>>(dictation.samples);
    unfinished_.track(std::move(dictation));
    unfinished_.saveBegan();
    parts_.engine.transcribe(kept, whisper, whisperGrace, std::nullopt, std::nullopt, nullptr,
                             lifetime_.guard([this, kept, item, context, options, announce](SpeechClient::Outcome<SpeechClient::Transcription> outcome) {
        if (outcome.failure) {
            unfinished_.leaveForNextStart(item.id);
            if (announce && phase_ == Phase::idle && !unfinished_.quitting())
                show(DictationTexts::cancelledRecordingKept());
            unfinished_.saveEnded();
            return;
        }
        const auto& result = *outcome.value;
        runPipeline(result.primary, result.secondary, context, options, {},
                    [this, kept, item, announce](DictationOutput output) {
            if (output.text.empty()) {
                unfinished_.forget(item.id);
                unfinished_.saveEnded();
                return;
            }
            HistoryItem entry = item;
            entry.text = output.text;
            entry.rawText = output.primary.text;
            // The HUD says where the text is only once the history has answered.
            storeCancelled(entry, *kept, [this, announce, text = output.text](HistoryWrite answer) {
                if (!announce || phase_ != Phase::idle || unfinished_.quitting()) return;
                if (!answer.stored) return show(DictationTexts::cancelledNotStored(answer.noSpace));
                parts_.hud.model().copyText = text;
                show(answer.withoutRecording ? DictationTexts::cancelledStoredWithoutRecording()
                                             : DictationTexts::cancelledStored());
            });
            unfinished_.saveEnded();
        });
    }));
}

void DictationController::recoverLast() {
    // A processing begun now would be cut off by the quit.
    if (!recoverable_ || phase_ != Phase::idle || unfinished_.quitting()) return;
    Log::info(fmt::format("recovering last recording ({}s)", recoverable_->samples.size() / sampleRate));
    const std::uint64_t generation = ++generation_;
    Workspace* workspace = &parts_.workspace;
    ask<std::optional<RunningApplication>>([workspace] { return workspace->frontmostApplication(); },
                                           [this, generation](std::optional<RunningApplication> front) {
        // A dictation begun meanwhile goes first; the recording stays to be recovered.
        if (!current(generation) || phase_ != Phase::idle || !recoverable_ || unfinished_.quitting()) return;
        Session session{recoverable_->command, parts_.clock.now(), recoverable_->context,
                        front ? front->identifier : std::nullopt, front ? std::optional(front->name) : std::nullopt, false, {}, false};
        // The recording isolates against and learns into the profile of the input it came from.
        inputDevice_ = recoverable_->device;
        inputName_ = recoverable_->deviceName;
        session_ = std::move(session);
        setPhase(Phase::recording);
        injected_ = recoverable_;
        finish();
    });
}

void DictationController::unmuteOthersAfterCallMode() {
    const auto started = parts_.clock.now();
    OutputMuter::whenOutputRate(
        parts_.audio, [](double rate) { return rate >= 44100; }, 8,
        lifetime_.guard([this, started](bool timedOut) {
            Log::info(fmt::format("headphones back in music mode after {:.1f} s{}",
                                  secondsBetween(started, parts_.clock.now()), timedOut ? " (timed out)" : ""));
            if (isRecording()) return; // a new dictation keeps them silenced
            restoreOthers();
        }),
        parts_.clock, parts_.quiet, parts_.mainThread);
}

void DictationController::giveSoundBack() {
    restoreOutput();
    if (othersMuted_) unmuteOthersAfterCallMode();
}

void DictationController::restoreOutput() {
    parts_.desktop.post([muter = &parts_.muter] { muter->restore(); });
}

void DictationController::restoreOthers() {
    if (!othersMuted_) return;
    othersMuted_ = false;
    parts_.quiet.post([this] { parts_.others.restore(); });
}

} // namespace tarvish
