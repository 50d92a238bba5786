/*
 * Lets the wizard work on the running application by passing its questions and requests on to
 * AppModel, most of them as a single call. State is read from the model at the moment of asking,
 * and no copy is kept here. A dozen model signals are folded into one observer list, so a listener
 * learns that something changed but not what, and has to read again. Window activation, the
 * accessibility bus and the audio devices come from the Desktop handed in at construction.
 */
#include "Tarvish/Onboarding/AppOnboarding.h"

#include "Tarvish/App/AppModel.h"
#include "Tarvish/Voice/AppVoicePrint.h"
#include "Tarvish/Voice/VoiceEnrollment.h"
#include "TarvishCore/Platform/Accessibility.h"
#include "TarvishCore/Storage/DictionaryImport.h"
#include "TarvishCore/Storage/Secrets.h"

namespace tarvish {

AppOnboarding::AppOnboarding(AppModel& app, Desktop desktop) : app_(app), desktop_(std::move(desktop)) {
    const auto announce = [this] { changes_.notify(); };
    // The braced list compiles only while these signals share one signature, since its element
    // type is deduced from them all. Whatever the wizard shows has to be covered by a signal here,
    // or its change reaches no observer. With connections_ as the context object, the captured
    // `this` is not called once that member is gone.
    for (auto signal : {&AppModel::settingsChanged, &AppModel::engineStateChanged, &AppModel::whisperStateChanged,
                        &AppModel::downloadChanged, &AppModel::lastResultChanged, &AppModel::triggerDownChanged,
                        &AppModel::triggerSeenChanged, &AppModel::permissionsChanged, &AppModel::isolationDownloadChanged,
                        &AppModel::isolationFailureChanged, &AppModel::voiceProfilesChanged, &AppModel::changed})
        QObject::connect(&app_, signal, &connections_, announce);
}

AppOnboarding::~AppOnboarding() = default;

TarvishSettings AppOnboarding::settings() const { return app_.settings(); }
void AppOnboarding::setSettings(const TarvishSettings& settings) { app_.setSettings(settings); }
void AppOnboarding::reloadBackend() { app_.reloadBackend(); }

void AppOnboarding::activate() {
    // The callback may be left empty; calling an empty std::function would throw, hence the test.
    if (desktop_.bringToFront) desktop_.bringToFront();
}

Permissions AppOnboarding::permissions() const { return app_.permissions(); }
void AppOnboarding::refreshPermissions() { app_.refreshPermissions(); }
void AppOnboarding::requestMicrophone() { app_.requestMicrophone(); }

void AppOnboarding::requestAccessibility() {
    // The pointer is used without a test, so Desktop must carry an Accessibility object. The
    // refresh comes after enabling, so that the permissions read then can reflect the switch.
    desktop_.accessibility->enable();
    refreshPermissions();
}

EngineState AppOnboarding::engineState() const { return app_.engineState(); }
EngineState AppOnboarding::whisperState() const { return app_.whisperState(); }
std::optional<ModelManager::Progress> AppOnboarding::download() const { return app_.download(); }
void AppOnboarding::prepareEngines() { app_.prepareEngines(); }
SpeechModelPlaces AppOnboarding::speechModelPlaces() const {
    return SpeechModelPlaces::of(app_.models());
}
std::optional<ModelFileFault> AppOnboarding::placedModelRefusal() const { return app_.placedModelRefusal(); }
bool AppOnboarding::rewriteConfigured() const { return app_.rewriteConfigured(); }
// Asks the secret store rather than the model, and hands out only whether a key exists, not the
// key itself.
bool AppOnboarding::openRouterKeyStored() const { return Secrets::llmKey(LLMVendor::openrouter).has_value(); }
bool AppOnboarding::triggerDown() const { return app_.triggerDown(); }
bool AppOnboarding::triggerSeen() const { return app_.triggerSeen(); }

void AppOnboarding::setHotkeySuspended(bool suspended) {
    // The model's hook is optional: while nothing is installed the request has no effect. The two
    // key methods below work the same way.
    if (app_.setHotkeySuspended) app_.setHotkeySuspended(suspended);
}

void AppOnboarding::hotkeyChanged() {
    if (app_.onHotkeyChanged) app_.onHotkeyChanged();
}

void AppOnboarding::setKeyTesting(bool testing) {
    if (app_.setHotkeyTesting) app_.setHotkeyTesting(testing);
}

std::optional<HistoryItem> AppOnboarding::lastResult() const { return app_.lastResult(); }

std::optional<EnrollTarget> AppOnboarding::currentInput() const {
    const auto input = app_.currentInput();
    if (!input) return std::nullopt;
    // Copies just the three fields an enrolment needs; without an input the caller gets nullopt
    // and must handle it.
    return EnrollTarget{input->uid, input->name, input->kind};
}

bool AppOnboarding::hasVoiceProfile() const { return app_.hasVoiceProfile(); }
bool AppOnboarding::hasIsolation() const { return app_.models().hasIsolation(); }
bool AppOnboarding::isolationOffered() const { return app_.models().isolationAvailable(); }
std::optional<ModelManager::Progress> AppOnboarding::isolationDownload() const { return app_.isolationDownload(); }
std::optional<DownloadFailure> AppOnboarding::isolationFailure() const { return app_.isolationFailure(); }
std::string AppOnboarding::isolationDownloadSize() const { return AppModel::isolationDownloadSize(); }
void AppOnboarding::startIsolationDownload() { app_.startIsolationDownload(); }

std::unique_ptr<VoiceEnrollment> AppOnboarding::enrollment(const EnrollTarget& target) {
    // Services and recorder are built on the same audio hardware and main thread executor. Both
    // are made anew for each enrolment and moved into it, so this object keeps no hold on them,
    // and the caller owns the result.
    auto services = std::make_shared<AppEnrollmentServices>(app_, desktop_.audio, desktop_.mainThread);
    auto recorder = std::make_shared<AudioRecorder>(desktop_.audio, desktop_.input, desktop_.mainThread);
    return std::make_unique<VoiceEnrollment>(std::move(services), std::move(recorder), target);
}

Observers<>::Subscription AppOnboarding::observeChanges(Observers<>::Observer observer) {
    return changes_.add(std::move(observer));
}

} // namespace tarvish
