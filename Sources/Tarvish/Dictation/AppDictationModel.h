/*
 * Adapts the application model to the interface the dictation controller works against, so the
 * controller depends on that interface and not on the application itself. Calls go through one
 * reference, and nothing is cached here: an answer reflects the application at the moment of
 * asking. Recordings and callbacks are moved onward where the signature takes them by value, and
 * results that come later reach the controller through those callbacks.
 */
#pragma once

#include "Tarvish/App/AppModel.h"
#include "Tarvish/Dictation/DictationModel.h"

namespace tarvish {

// The text shown when a dictation cannot start because the speech engine is not ready; empty while it
// is. The menu-bar panel shows the same text.
std::string engineStatusMessage(const EngineState& state);

// The application model as the dictation controller uses it. Main thread only.
class AppDictationModel final : public DictationModel {
public:
    explicit AppDictationModel(AppModel& app) : app_(app) {}

    const TarvishSettings& settings() const override { return app_.settings(); }
    // Replaces the whole set: to change one field, alter a copy of `settings()` and pass it back.
    void setSettings(const TarvishSettings& settings) override { app_.setSettings(settings); }
    std::string engineStatusMessage() const override;
    // Narrower than a non-empty `engineStatusMessage()`: an engine that is loading or not loaded
    // has a message too, but has not failed.
    bool engineFailed() const override { return app_.engineState().kind == EngineState::Kind::failed; }
    // Runs the application's ordinary engine preparation; whether a retry is due is for the caller
    // to decide.
    void retryEngine() override { app_.prepareEngines(); }
    bool microphoneAuthorized() const override;
    bool isOnline() const override { return app_.isOnline(); }
    EngineOptions engineOptions() const override;
    bool wantsWhisper() const override { return app_.wantsWhisper(); }
    bool rewriteConfigured() const override;
    void prewarmRewriter(const EngineOptions& options) override;
    void warmUpForDictation() override { app_.warmUpForDictation(); }
    bool hasIsolationModels() const override { return app_.models().hasIsolation(); }
    bool isolationOffered() const override { return app_.models().isolationAvailable(); }
    std::optional<double> isolationDownloadFraction() const override;
    std::optional<std::string> isolationDevice(const std::optional<std::string>& uid) const override {
        return app_.isolationDevice(uid);
    }
    // Tells only whether a profile exists; how far an input has come towards one is in
    // `voiceLearningProgress()`.
    bool hasVoiceProfile(const std::string& uid) const override { return app_.voiceProfile(uid).has_value(); }
    std::pair<int, int> voiceLearningProgress(const std::string& uid) const override;
    void learnVoice(std::vector<float> samples, std::string device, std::string name) override {
        app_.learnVoice(std::move(samples), device, name);
    }
    void setLastIsolation(const VoiceIsolation::Decision& decision) override { app_.setLastIsolation(decision); }
    void stopHistoryPlayback() override;
    // `recording` is empty when the settings say not to keep audio. The controller drops its own
    // kept copy once `answered` reports the item stored, so the callback must be passed on, not
    // swallowed here.
    void addHistory(const HistoryItem& item, std::vector<float> recording,
                    std::function<void(HistoryWrite)> answered) override {
        app_.addToHistory(item, std::move(recording), std::move(answered));
    }
    std::filesystem::path historyFolder() const override { return app_.history().directory(); }
    std::optional<std::chrono::system_clock::time_point> historyClearedBefore() const override {
        return app_.history().clearedBefore();
    }
    void queueForLearning(const std::string& id, const std::string& text, const std::optional<DictationContext>& context,
                          const std::optional<std::string>& bundleID) override {
        app_.queueForLearning(id, text, context, bundleID);
    }
    void setPendingText(const std::string& text) override { app_.setPendingText(text); }
    void setTriggerDown(bool down) override;
    // A mutable reference: what the controller changes through it changes the application's own
    // memory of corrections.
    CorrectionMemory& corrections() override { return app_.corrections(); }
    std::vector<std::string> addTerms(const std::vector<std::string>& terms, TermOrigin::Source source,
                                      const std::vector<std::string>& evidence) override {
        return app_.addTerms(terms, source, evidence);
    }
    std::vector<std::string> correctedTerms(const std::string& inserted, const std::string& edited) override;
    bool firstDocsLearningTip() override;
    bool phoneReady() const override { return app_.phoneMic().ready(); }
    // A separate question from `phoneReady()`: this one looks only at whether a connected phone is
    // present.
    bool phoneHasChannel() const override { return app_.phoneMic().connected().has_value(); }
    std::optional<std::string> firstPhoneName() const override;
    bool phoneBegin(std::function<void(std::span<const float>)> onAudio) override;
    // A caller with nothing to do afterwards passes an empty lambda, as cancelling does, rather
    // than a null function.
    void phoneEnd(std::function<void()> done) override { app_.phoneMic().end(std::move(done)); }
    void setPhoneFailureHandler(std::function<void(const std::string& reason)> handler) override {
        // There is one slot, so a new handler replaces the last. It stays with the phone
        // microphone after this adapter is gone; what it captures must live as long or be guarded.
        app_.phoneMic().onFailed = std::move(handler);
    }

private:
    // Not owned: the application model must outlive this object.
    AppModel& app_;
};

} // namespace tarvish
