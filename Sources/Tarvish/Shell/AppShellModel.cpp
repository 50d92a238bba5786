/*
 * Adapts the application model to the interface the shell works with. The model's many signals are
 * folded into two, one for state and one for the history, so listeners read the values again
 * instead of being told what changed. The day's figures are counted on a queue of their own and
 * handed back through the main-thread executor.
 */
#include "Tarvish/Shell/AppShellModel.h"

#include "Tarvish/App/ModelHelp.h"
#include "Tarvish/Dictation/AppDictationModel.h"

namespace tarvish {

AppShellModel::AppShellModel(AppModel& app, MainThreadExecutor& mainThread) : app_(app), mainThread_(mainThread) {
    for (auto signal : {&AppModel::settingsChanged, &AppModel::engineStateChanged, &AppModel::whisperStateChanged,
                        &AppModel::lastResultChanged,
                        &AppModel::pendingTextChanged, &AppModel::isOnlineChanged, &AppModel::permissionsChanged,
                        &AppModel::historyWriteFailureChanged, &AppModel::changed})
        connect(&app_, signal, this, &ShellModel::changed);
    // A new dictation becomes the last result; clearing or trimming the history is a maintenance pass.
    connect(&app_, &AppModel::lastResultChanged, this, &ShellModel::historyChanged);
    // Raises only historyChanged, whereas a new last result raises changed as well.
    connect(&app_, &AppModel::storageChanged, this, &ShellModel::historyChanged);
}

// Ends the lifetime in the body, before the members go, so it is over while a count may still be
// running on stats_.
AppShellModel::~AppShellModel() { lifetime_.end(); }

bool AppShellModel::microphoneAuthorized() const {
    return app_.permissions().microphone == Permissions::Microphone::authorized;
}

std::string AppShellModel::engineStatusMessage() const { return tarvish::engineStatusMessage(app_.engineState()); }

std::string AppShellModel::speechModelHelp() const {
    return ModelHelp::speechModelByHand(SpeechModelPlaces::of(app_.models()), app_.placedModelRefusal());
}

std::optional<std::string> AppShellModel::englishModelHelp() const {
    // Help is offered only when the second engine is switched on and has failed; one that is still
    // loading gives none.
    if (!app_.settings().useSecondEngine || app_.whisperState().kind != EngineState::Kind::failed) return std::nullopt;
    return ModelHelp::englishModelByHand(SpeechModelPlaces::of(app_.models()));
}

void AppShellModel::todayStats(std::chrono::system_clock::time_point start, std::function<void(HistoryStats)> done) {
    // The callback is tied to this object's lifetime before it leaves the calling thread.
    stats_.post([this, start, done = lifetime_.guard(std::move(done))] {
        HistoryStats stats;
        try {
            stats = app_.history().stats(start);
        } catch (const std::exception&) {
            // An unreadable history shows no figures rather than stale ones.
        }
        // Posted after a failed read too, with default figures, so the caller gets an answer
        // either way.
        mainThread_.post([done, stats]() mutable { done(stats); });
    });
}

} // namespace tarvish
