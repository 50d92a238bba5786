/*
 * Plays the application model for the wizard with fields in place of real engines, permissions and
 * downloads. Most requests only append a word to one shared list, so a test can check both what
 * was asked and in which order. Two hooks, refreshing and preparing, let a test give a request an
 * effect, and a third supplies the enrolment. A field changed by hand reaches the wizard only
 * after announce().
 */
#pragma once

#include "Tarvish/Onboarding/OnboardingApp.h"
#include "Tarvish/Voice/VoiceEnrollment.h"

#include <functional>
#include <string>
#include <vector>

namespace tarvish::testing {

// The application model as the first-run wizard sees it: every value is a field the test sets, every
// settings write and request is recorded, and `announce` tells the wizard of a change.
class FakeOnboardingApp final : public OnboardingApp {
public:
    TarvishSettings settings() const override { return current; }
    void setSettings(const TarvishSettings& settings) override {
        current = settings;
        // The write is listed before the announcement, so an observer already finds it in both
        // current and writes.
        writes.push_back(settings);
        announce();
    }
    void reloadBackend() override { calls.push_back("reloadBackend"); }
    void activate() override { calls.push_back("activate"); }
    Permissions permissions() const override { return shownPermissions; }
    void refreshPermissions() override {
        ++permissionRefreshes;
        // The hook replaces the whole default refresh, announcement included, so it has to update
        // shownPermissions and call announce() itself where the test needs them. The refresh is
        // counted either way.
        if (refreshing) return refreshing();
        shownPermissions = system;
        announce();
    }
    void requestMicrophone() override {
        calls.push_back("requestMicrophone");
        // The request is answered at once by a refresh, so the outcome is whatever the test put in
        // system beforehand.
        refreshPermissions();
    }
    void requestAccessibility() override { calls.push_back("requestAccessibility"); }
    EngineState engineState() const override { return engine; }
    EngineState whisperState() const override { return whisper; }
    std::optional<ModelManager::Progress> download() const override { return downloading; }
    void prepareEngines() override {
        calls.push_back("prepareEngines");
        // The request is listed before the hook runs. Nothing is announced here, so a hook that
        // changes the engine states has to announce them itself.
        if (preparing) preparing();
    }
    SpeechModelPlaces speechModelPlaces() const override {
        // The folders are fixed text and are not looked up on disk here. The archive and VAD
        // addresses come from ModelSources::standard(), so they follow the application's own
        // values.
        return {"/home/ada/.local/share/Corvane/Models/sense-voice", "/home/ada/.local/share/Corvane/Models/silero_vad.onnx",
                ModelSources::standard().senseVoiceArchiveURL(), ModelSources::standard().vadURL(),
                "/home/ada/.local/share/Corvane/Models/whisper/sherpa-onnx-whisper-turbo",
                "https://huggingface.example/whisper/tree/main", {"turbo-encoder.int8.onnx", "turbo-decoder.int8.onnx", "turbo-tokens.txt"}};
    }
    std::optional<ModelFileFault> placedModelRefusal() const override { return refusal; }
    // The offline provider counts as configured without a backend; with another provider the
    // backend flag decides.
    bool rewriteConfigured() const override { return current.provider == ProviderKind::offline || backend; }
    bool openRouterKeyStored() const override { return openRouterKey; }
    bool triggerDown() const override { return keyDown; }
    bool triggerSeen() const override { return keySeen; }
    // Both directions go into the same list under different words, so a test can see that a
    // "suspend" is followed by its "resume".
    void setHotkeySuspended(bool suspended) override { calls.push_back(suspended ? "suspend" : "resume"); }
    void hotkeyChanged() override { calls.push_back("hotkeyChanged"); }
    void setKeyTesting(bool testing) override { calls.push_back(testing ? "test key" : "end key test"); }
    std::optional<HistoryItem> lastResult() const override { return last; }
    std::optional<EnrollTarget> currentInput() const override { return input; }
    bool hasVoiceProfile() const override { return voiceProfile; }
    bool hasIsolation() const override { return isolationInstalled; }
    bool isolationOffered() const override { return isolationInBuild; }
    std::optional<ModelManager::Progress> isolationDownload() const override { return isolationProgress; }
    std::optional<DownloadFailure> isolationFailure() const override { return failure; }
    std::string isolationDownloadSize() const override { return "141.6 MB"; }
    void startIsolationDownload() override { calls.push_back("startIsolationDownload"); }
    std::unique_ptr<VoiceEnrollment> enrollment(const EnrollTarget& target) override {
        // The target is recorded before the factory is asked, so the request shows even when no
        // factory is set and the caller gets null.
        enrolled.push_back(target);
        return makeEnrollment ? makeEnrollment(target) : nullptr;
    }
    Observers<>::Subscription observeChanges(Observers<>::Observer observer) override {
        return changes_.add(std::move(observer));
    }
    void announce() { changes_.notify(); }

    TarvishSettings current;
    std::vector<TarvishSettings> writes;
    std::vector<std::string> calls;
    // Kept apart from shownPermissions so that a change on the desktop stays unseen until a
    // refresh copies it over.
    Permissions system{Permissions::Microphone::authorized, true, true}; // what a refresh reads
    Permissions shownPermissions;                                         // what the model published
    int permissionRefreshes = 0;
    // In place of reading `system`: the test hands the refresh to a model of its own.
    std::function<void()> refreshing;
    EngineState engine;
    EngineState whisper;
    std::optional<ModelManager::Progress> downloading;
    std::optional<ModelFileFault> refusal;
    // In place of only recording it: what a preparation does to the states.
    std::function<void()> preparing;
    bool backend = false;
    bool openRouterKey = false;
    bool keyDown = false;
    bool keySeen = false;
    std::optional<HistoryItem> last;
    // An input is present from the start; a test about having no microphone must reset it.
    std::optional<EnrollTarget> input = EnrollTarget{"alsa_input.usb", "USB Microphone", AudioDevices::Kind::other};
    bool voiceProfile = false;
    bool isolationInstalled = false;
    bool isolationInBuild = true;
    std::optional<ModelManager::Progress> isolationProgress;
    std::optional<DownloadFailure> failure;
    std::vector<EnrollTarget> enrolled; // the targets the sheet was opened for
    std::function<std::unique_ptr<VoiceEnrollment>(const EnrollTarget&)> makeEnrollment;

private:
    Observers<> changes_;
};

} // namespace tarvish::testing
