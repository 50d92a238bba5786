#pragma once

#include "TarvishCore/Engine/EngineOptions.h"
#include "TarvishCore/Isolation/VoiceIsolationDecision.h"
#include "TarvishCore/Rewrite/DictationContext.h"
#include "TarvishCore/Storage/HistoryItem.h"
#include "TarvishCore/Storage/HistoryWrite.h"
#include "TarvishCore/Storage/TarvishSettings.h"
#include "TarvishCore/Storage/VocabularyMemory.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace tarvish {

class CorrectionMemory;

// What the dictation controller needs of the application model: the settings and the published state
// it reads and writes, and the model's services for one dictation. Main thread only.
class DictationModel {
public:
    virtual ~DictationModel() = default;

    virtual const TarvishSettings& settings() const = 0;
    // Saves the record and runs the model's reactions to what changed.
    virtual void setSettings(const TarvishSettings& settings) = 0;

    // Empty while the primary recognizer is ready, else why a dictation cannot start now.
    virtual std::string engineStatusMessage() const = 0;
    // The primary recognizer could not be installed or loaded; retryEngine prepares it again.
    virtual bool engineFailed() const = 0;
    virtual void retryEngine() = 0;
    virtual bool microphoneAuthorized() const = 0;
    virtual bool isOnline() const = 0;

    virtual EngineOptions engineOptions() const = 0;
    virtual bool wantsWhisper() const = 0;
    virtual bool rewriteConfigured() const = 0; // a language-model back-end is set
    // Opens the connection to the language-model service for the clean-up prompt of these options.
    virtual void prewarmRewriter(const EngineOptions& options) = 0;
    // Asks the helper to load what a dictation needs, without waiting.
    virtual void warmUpForDictation() = 0;

    // Only-my-voice.
    virtual bool hasIsolationModels() const = 0;
    // Whether this build can download the set at all.
    virtual bool isolationOffered() const = 0;
    virtual std::optional<double> isolationDownloadFraction() const = 0; // 0 to 1 while downloading
    // The device when only-my-voice applies to it: on, models installed, a voice profile for it.
    virtual std::optional<std::string> isolationDevice(const std::optional<std::string>& uid) const = 0;
    virtual bool hasVoiceProfile(const std::string& uid) const = 0;
    // (have, need) of passive learning on that device.
    virtual std::pair<int, int> voiceLearningProgress(const std::string& uid) const = 0;
    // Passive learning of the user's voice from a delivered dictation; `done` runs on the main thread.
    virtual void learnVoice(std::vector<float> samples, std::string device, std::string name) = 0;
    virtual void setLastIsolation(const VoiceIsolation::Decision& decision) = 0;

    // History and learning.
    // A dictation begins: a history recording that plays stops.
    virtual void stopHistoryPlayback() {}
    // Makes the item the last result and has the history store it behind every earlier write, with
    // `recording` as its recording when not empty, without waiting. `answered` runs later on the main
    // thread, never within the call, with what became of it (not stored: the last result then says so).
    virtual void addHistory(const HistoryItem& item, std::vector<float> recording,
                            std::function<void(HistoryWrite)> answered) = 0;
    // The history's folder: what a quit could not see into the history waits there for the next start.
    virtual std::filesystem::path historyFolder() const = 0;
    // When the user last cleared the history (in this run, or in the last one when its quit kept the
    // clearing): what was said before it is no longer to be stored.
    virtual std::optional<std::chrono::system_clock::time_point> historyClearedBefore() const = 0;
    virtual void queueForLearning(const std::string& id, const std::string& text,
                                  const std::optional<DictationContext>& context,
                                  const std::optional<std::string>& bundleID) = 0;
    virtual void setPendingText(const std::string& text) = 0;

    // Learning from the user's edits of an inserted text.
    virtual CorrectionMemory& corrections() = 0;
    // Adds the terms that are not in the dictionary yet and returns them.
    virtual std::vector<std::string> addTerms(const std::vector<std::string>& terms, TermOrigin::Source source,
                                              const std::vector<std::string>& evidence) = 0;
    // The names and terms the user corrected, asked of the language model; blocks, so it is called off
    // the main thread.
    virtual std::vector<std::string> correctedTerms(const std::string& inserted, const std::string& edited) = 0;
    // True once per user: the tip that edits in the online document editor cannot be learned.
    virtual bool firstDocsLearningTip() = 0;
    virtual void setTriggerDown(bool down) = 0; // also marks the trigger as seen when down

    // The paired phone as microphone.
    virtual bool phoneReady() const = 0;
    virtual bool phoneHasChannel() const = 0;
    virtual std::optional<std::string> firstPhoneName() const = 0;
    // False when the phone cannot start; `onAudio` runs on the phone link's queue.
    virtual bool phoneBegin(std::function<void(std::span<const float>)> onAudio) = 0;
    // `done` runs once on the main thread when the phone has sent its last audio, or after a bound.
    virtual void phoneEnd(std::function<void()> done) = 0;
    // The phone reports that it cannot record; called on the main thread.
    virtual void setPhoneFailureHandler(std::function<void(const std::string& reason)> handler) = 0;
};

} // namespace tarvish
