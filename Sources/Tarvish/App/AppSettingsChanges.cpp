// What a change of the settings sets in motion, in a fixed order.

#include "Tarvish/App/AppModel.h"

#include "TarvishCore/Engine/RemoteEngine.h"
#include "TarvishCore/Support/Clock.h"
#include "TarvishCore/Support/Log.h"
#include "TarvishCore/Support/UnixTime.h"

#include <algorithm>
#include <set>

namespace tarvish {

namespace {

bool rewritingChanged(const TarvishSettings& a, const TarvishSettings& b) {
    return a.provider != b.provider || a.proxyURL != b.proxyURL || a.model != b.model || a.llmVendor != b.llmVendor ||
           a.llmModel != b.llmModel || a.llmBaseURL != b.llmBaseURL;
}

} // namespace

// Reports changes of the outcome, not each save. A first failure is logged, stored and emitted;
// the same failure again returns early; the next success clears the stored text and emits once
// more, without a log line.
void AppModel::saveSettings() {
    std::optional<std::string> failure = settings_.save(environment_.defaults);
    if (failure && failure != settingsSaveFailure_) Log::info("settings could not be saved: " + *failure);
    if (failure == settingsSaveFailure_) return;
    settingsSaveFailure_ = std::move(failure);
    emit settingsSaveFailureChanged();
}

// Expects settings_ to hold the new values already, with the old ones passed in. Saving comes
// first, so the new settings are handed to storage before anything below reacts to them.
void AppModel::settingsChangedFrom(const TarvishSettings& previous) {
    const TarvishSettings& current = settings_;
    saveSettings();

    if (rewritingChanged(previous, current)) reloadBackend();

    if (previous.useSecondEngine != current.useSecondEngine) {
        if (current.useSecondEngine)
            onMain([this] { installWhisperIfNeeded(); });
        else if (engines_->stop())
            setModelsResident(false);
    }

    if (previous.dictionary != current.dictionary) {
        // Terms are compared by key, not by spelling. A term that was respelled but keeps its key
        // is still in this set, so what the vocabulary learned about it is not forgotten.
        std::set<std::string> kept;
        for (const std::string& term : current.dictionary) kept.insert(VocabularyMemory::key(term));
        for (const std::string& term : previous.dictionary)
            if (!kept.contains(VocabularyMemory::key(term))) vocabulary_->forget(term);
        bumpVocabularyTick();
        // A dictionary just received from the phone is not sent back to it.
        if (!applyingRemoteDictionary_) {
            dictionarySync_.noteChange(previous.dictionary, current.dictionary,
                                       UnixTime::seconds(environment_.clock.now()));
            // Saved after the change is noted and before the dictionary is sent, so the sync file
            // is written with this change before the phone hears of it.
            dictionarySync_.save(supportDir_ / "dictionary-sync.json");
            sendDictionaryToPhone();
        }
    }

    if (previous.learnFromEdits != current.learnFromEdits) learningSwitched(current.learnFromEdits);
    if (previous.appearance != current.appearance) applyAppearance();
    if (previous.showInDock != current.showInDock && onDockPolicyChange) onDockPolicyChange();
    if (previous.retention() != current.retention()) onMain([this] { maintainStorage("settings", false); });
    // Any change of microphone gets here, so a switch between two others simply passes false
    // again.
    if (previous.microphoneUID != current.microphoneUID) phoneMic_->update(current.microphoneUID == TarvishSettings::phoneMicrophoneUID);
    // Switching off cancels the download, and networkUpdate() checks the same setting, so a
    // returning network does not start it again.
    if (previous.onlyMyVoice != current.onlyMyVoice) {
        if (current.onlyMyVoice)
            startIsolationDownload();
        else
            cancelIsolationDownload();
    }
}

} // namespace tarvish
