/*
 * Declares the adapter between the wizard's OnboardingApp interface and AppModel, together with
 * the bundle of desktop services it needs. The wizard calls the overrides to read state or ask for
 * work, and hears of changes through observeChanges. The adapter refers to the model and the
 * devices without owning them, so they have to outlive it.
 */
#pragma once

#include "Tarvish/Onboarding/OnboardingApp.h"

#include <QObject>

#include <functional>
#include <memory>

namespace tarvish {

// Forward declarations are enough, as the header only holds these types by reference or shared
// pointer.
class Accessibility;
class AppModel;
class AudioHardware;
class AudioInput;
class MainThreadExecutor;

// The application model as the first-run wizard needs it, with the desktop's accessibility bus and
// the microphone the enrolment sheet records from.
class AppOnboarding final : public OnboardingApp {
public:
    // The three references make the struct impossible to reassign, so it is filled once, when it
    // is created. Only accessibility is held with shared ownership.
    struct Desktop {
        AudioHardware& audio;
        AudioInput& input;
        MainThreadExecutor& mainThread;
        std::shared_ptr<Accessibility> accessibility;
        std::function<void()> bringToFront; // the wizard, once the browser sign-in is over
    };

    AppOnboarding(AppModel& app, Desktop desktop);
    ~AppOnboarding() override;

    TarvishSettings settings() const override;
    void setSettings(const TarvishSettings& settings) override;
    void reloadBackend() override;
    void activate() override;
    Permissions permissions() const override;
    void refreshPermissions() override;
    void requestMicrophone() override;
    void requestAccessibility() override;
    EngineState engineState() const override;
    EngineState whisperState() const override;
    std::optional<ModelManager::Progress> download() const override;
    void prepareEngines() override;
    SpeechModelPlaces speechModelPlaces() const override;
    std::optional<ModelFileFault> placedModelRefusal() const override;
    bool rewriteConfigured() const override;
    bool openRouterKeyStored() const override;
    bool triggerDown() const override;
    bool triggerSeen() const override;
    void setHotkeySuspended(bool suspended) override;
    void hotkeyChanged() override;
    void setKeyTesting(bool testing) override;
    std::optional<HistoryItem> lastResult() const override;
    std::optional<EnrollTarget> currentInput() const override;
    bool hasVoiceProfile() const override;
    bool hasIsolation() const override;
    bool isolationOffered() const override;
    std::optional<ModelManager::Progress> isolationDownload() const override;
    std::optional<DownloadFailure> isolationFailure() const override;
    std::string isolationDownloadSize() const override;
    void startIsolationDownload() override;
    std::unique_ptr<VoiceEnrollment> enrollment(const EnrollTarget& target) override;
    Observers<>::Subscription observeChanges(Observers<>::Observer observer) override;

private:
    AppModel& app_;
    Desktop desktop_;
    // Holds the wizard's observers; the signals connected in the constructor notify it.
    Observers<> changes_;
    // Declared last so that it is destroyed first: members go in reverse order, and the
    // connections are cut before changes_, which they notify, disappears.
    QObject connections_; // the signal connections end with this object
};

} // namespace tarvish
