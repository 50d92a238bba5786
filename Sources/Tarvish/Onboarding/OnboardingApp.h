#pragma once

#include "Tarvish/App/EngineState.h"
#include "Tarvish/App/ModelHelp.h"
#include "Tarvish/App/Permissions.h"
#include "Tarvish/Voice/EnrollTarget.h"
#include "TarvishCore/Models/DownloadFailure.h"
#include "TarvishCore/Models/ModelManager.h"
#include "TarvishCore/Rewrite/OpenRouterLogin.h"
#include "TarvishCore/Storage/HistoryItem.h"
#include "TarvishCore/Support/Observers.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tarvish {

class VoiceEnrollment;

// What the first-run wizard reads and asks of the application model. The sign-in's part (settings,
// back-end, activation) comes from OpenRouterLogin::App. Main thread only.
class OnboardingApp : public OpenRouterLogin::App {
public:
    virtual Permissions permissions() const = 0;
    // Reads the permissions again and publishes them.
    virtual void refreshPermissions() = 0;
    // Asks for the microphone; on the desktop nothing prompts, so this refreshes the permissions.
    virtual void requestMicrophone() = 0;
    // Switches the desktop's accessibility bus on for the applications that start from now on.
    virtual void requestAccessibility() = 0;

    virtual EngineState engineState() const = 0;
    virtual EngineState whisperState() const = 0;
    virtual std::optional<ModelManager::Progress> download() const = 0;
    // Installs and loads the speech models; returns at once while they load.
    virtual void prepareEngines() = 0;
    virtual SpeechModelPlaces speechModelPlaces() const = 0;
    // Which file placed by hand keeps the speech model from loading, and why.
    virtual std::optional<ModelFileFault> placedModelRefusal() const = 0;
    virtual bool rewriteConfigured() const = 0;
    virtual bool openRouterKeyStored() const = 0;

    virtual bool triggerDown() const = 0;
    virtual bool triggerSeen() const = 0;
    // The hotkey recorder pauses the global monitor while it listens.
    virtual void setHotkeySuspended(bool suspended) = 0;
    // The dictation key changed: dictation takes the new one.
    virtual void hotkeyChanged() = 0;
    // While the user tries the key, its presses are reported (triggerDown, triggerSeen) and dictate
    // nothing.
    virtual void setKeyTesting(bool testing) = 0;

    virtual std::optional<HistoryItem> lastResult() const = 0;

    virtual std::optional<EnrollTarget> currentInput() const = 0;
    virtual bool hasVoiceProfile() const = 0;
    virtual bool hasIsolation() const = 0;
    // Whether this build can download the isolation set at all.
    virtual bool isolationOffered() const = 0;
    virtual std::optional<ModelManager::Progress> isolationDownload() const = 0;
    virtual std::optional<DownloadFailure> isolationFailure() const = 0;
    virtual std::string isolationDownloadSize() const = 0;
    virtual void startIsolationDownload() = 0;
    // The enrolment of the sheet, recording from `target`.
    virtual std::unique_ptr<VoiceEnrollment> enrollment(const EnrollTarget& target) = 0;

    // Told after any change of what the wizard reads.
    [[nodiscard]] virtual Observers<>::Subscription observeChanges(Observers<>::Observer observer) = 0;
};

} // namespace tarvish
