#include "Tarvish/Dictation/DictationController.h"

#include "Tarvish/Dictation/DictationSteps.h"

#include "TarvishCore/Support/Log.h"

#include <utility>

namespace tarvish {

using namespace dictation;

DictationController::DictationController(Parts parts)
    : parts_(std::move(parts)),
      unfinished_(std::make_shared<UnfinishedDictations>(parts_.app.historyFolder()), parts_.keeping,
                  [&app = parts_.app](const HistoryItem& item) {
                      const auto cleared = app.historyClearedBefore();
                      return cleared && item.createdAt < *cleared;
                  }) {
    parts_.recorder.setLevelHandler(lifetime_.guard([this](float level) { parts_.hud.model().push(level); }));
    parts_.hud.onCancel = lifetime_.guard([this] { cancel(); });
    parts_.hotkey.onEvent = lifetime_.guard([this](HotkeyMonitor::Event event) { handle(event); });
    parts_.app.setPhoneFailureHandler(lifetime_.guard([this](const std::string& reason) { phoneFailed(reason); }));
    parts_.hotkey.onTriggerState = lifetime_.guard([this](bool pressed) { parts_.app.setTriggerDown(pressed); });
    applySettings();
    finishKept();
}

DictationController::~DictationController() {
    lifetime_.end();
    processing_.request_stop();
    abandonWrite(); // the quit has ended: nothing lands in an application as the process exits
    parts_.recorder.setLevelHandler(nullptr);
    parts_.recorder.setTap(nullptr);
    parts_.hud.onCancel = nullptr;
    parts_.hotkey.onEvent = nullptr;
    parts_.hotkey.onTriggerState = nullptr;
    parts_.app.setPhoneFailureHandler(nullptr);
}

void DictationController::applySettings() {
    const TarvishSettings& settings = parts_.app.settings();
    parts_.hotkey.setHotkey(settings.hotkey());
    parts_.hotkey.doubleTapHandsFree = settings.doubleTapHandsFree;
    parts_.hotkey.tapToToggle = settings.tapToToggle;
}

DictationController::Activity DictationController::activityOf(Phase phase) {
    switch (phase) {
    case Phase::starting:
    case Phase::recording:
    case Phase::phoneDraining: return Activity::recording;
    case Phase::processing:
    case Phase::processingAtQuit:
    case Phase::pastQuitDeadline: return Activity::processing;
    case Phase::idle: break;
    }
    return Activity::idle;
}

DictationController::Activity DictationController::activity() const { return activityOf(phase_); }

void DictationController::setPhase(Phase phase) {
    const Phase left = std::exchange(phase_, phase);
    const Activity before = activityOf(left);
    if (!isRecording()) session_.reset();
    // A start that failed, or any other end of a recording nobody took: nothing of it is kept.
    if (!isRecording() && !recordingOnDiskId_.empty()) unfinished_.forget(endRecordingOnDisk());
    const bool processed = before == Activity::processing && !isProcessing();
    if (processed) processingJob_.reset();
    if (onActivity && activity() != before) onActivity(activity());
    // The quit counted the dictation in processing as a recording on its way into the history.
    if (processed && (left == Phase::processingAtQuit || left == Phase::pastQuitDeadline)) unfinished_.saveEnded();
}

void DictationController::handle(HotkeyMonitor::Event event) {
    switch (event) {
    case HotkeyMonitor::Event::begin: begin(false); break;
    case HotkeyMonitor::Event::finish: finish(); break;
    case HotkeyMonitor::Event::cancel: cancel(); break;
    case HotkeyMonitor::Event::handsFree:
        if (isRecording()) parts_.hud.show(HUDPhase::listening(true));
        break;
    case HotkeyMonitor::Event::command: command(); break;
    }
}

// A spoken command applies to the selection; it is read only where the context of a dictation may be
// read for that application, so that a command never reads an excluded or secret field.
void DictationController::command() {
    if (!isRecording()) return;
    // Refused as the shift goes down, before the user speaks a command that could not run: the
    // recording ends as a cancel does, so that anything already said is kept in the history.
    if (auto refusal = commandRefusal()) {
        Log::info("command refused: no clean-up service can run it");
        cancel();
        show(DictationTexts::commandRefused(*refusal));
        return;
    }
    session_->command = true;
    parts_.hud.show(HUDPhase::command());
    Log::info("command mode");
    // Before the microphone runs, the application is not known yet: the selection is read then.
    if (phase_ != Phase::starting) readSelection();
}

std::optional<std::string> DictationController::commandRefusal() const {
    if (parts_.app.settings().provider == ProviderKind::offline)
        return DictationTexts::commandNeedsCleanupService();
    if (!parts_.app.rewriteConfigured()) return DictationTexts::commandNeedsSetUpService();
    if (!parts_.app.isOnline()) return DictationTexts::commandNeedsNetwork();
    return std::nullopt;
}

void DictationController::readSelection() {
    const bool hasSelection = session_->context && session_->context->selectedText;
    if (hasSelection || !parts_.app.settings().allowsContext(session_->bundleID)) return;
    FocusedElement* focus = &parts_.focus;
    ask<std::optional<std::string>>([focus] { return focus->context(contextBudget).selectedText; },
                                    [this, generation = generation_](std::optional<std::string> selected) {
        if (!current(generation) || !isRecording()) return;
        Session& session = *session_;
        DictationContext context = session.context.value_or(DictationContext{});
        if (!session.context) {
            context.appName = session.appName;
            context.bundleID = session.bundleID;
        }
        context.selectedText = std::move(selected);
        session.context = std::move(context);
    });
}

void DictationController::phoneFailed(const std::string& reason) {
    if (phase_ == Phase::recording && session_->phone) {
        Log::info("phone stopped recording on its own; finishing with what it sent");
        finishRecording();
        return;
    }
    show(DictationTexts::phoneFailed(reason));
}

void DictationController::show(const DictationNotice& notice) {
    if (notice.latency) parts_.hud.model().lastLatency = notice.latency;
    parts_.hud.show(notice.phase, notice.seconds);
}

void DictationController::after(double delay, Task task) {
    const int key = nextDelayed_++;
    delayed_[key] = parts_.clock.schedule(seconds(delay), false, parts_.mainThread, lifetime_.guard([this, key, task = std::move(task)] {
        auto self = std::move(delayed_[key]); // kept until the task has run
        delayed_.erase(key);
        task();
    }));
}

} // namespace tarvish
