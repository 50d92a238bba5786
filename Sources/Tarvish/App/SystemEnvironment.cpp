// The model's environment in the running application: the user's folders and the desktop's services.

#include "Tarvish/App/AppModel.h"

#include "Tarvish/DesignSystem/Appearance.h"
#include "Tarvish/Phone/PhoneMicService.h"
#include "Tarvish/Platform/DesktopEvents.h"
#include "Tarvish/Platform/PortalColorScheme.h"
#include "Tarvish/Shell/DesktopSession.h"
#include "Tarvish/Shell/LegacyMigration.h"
#include "TarvishCore/Audio/AudioDevices.h"
#include "TarvishCore/Engine/RemoteEngine.h"
#include "TarvishCore/Platform/Accessibility.h"
#include "TarvishCore/Platform/AudioHardware.h"
#include "TarvishCore/Platform/KeySynthesizer.h"
#include "TarvishCore/Platform/LoginItem.h"
#include "TarvishCore/Platform/MemoryPressure.h"
#include "TarvishCore/Platform/StandardFolders.h"
#include "TarvishCore/Platform/UserDefaults.h"
#include "TarvishCore/Storage/Secrets.h"
#include "TarvishCore/Support/Clock.h"
#include "TarvishCore/Support/Log.h"

#include <QApplication>
#include <QSysInfo>
#include <QWidget>

#include <cstdlib>
#include <iostream>

namespace tarvish {

namespace fs = std::filesystem;

namespace {

// Linux gates neither the microphone nor the fn key: recording works when there is something to record
// from, and controlling other applications needs the accessibility bus and synthetic keys.
std::function<Permissions()> desktopPermissions(AudioHardware& audio) {
    // Shared pointers, because std::function needs a closure that can be copied. Both services are
    // created once and asked anew at each call, so a later change shows; `audio` is held by
    // reference and must outlive the function.
    auto accessibility = std::shared_ptr<Accessibility>(Accessibility::system());
    auto keys = std::shared_ptr<KeySynthesizer>(KeySynthesizer::system());
    return [&audio, accessibility, keys] {
        Permissions permissions;
        permissions.microphone = microphonePermission(audio);
        // Both are required: the bus alone cannot press keys, and keys alone cannot read the other
        // application. `fnKeyFree` is left at its default, true.
        permissions.accessibility = accessibility->isEnabled() && keys->isAvailable();
        permissions.waylandSession = DesktopSession::isWayland(DesktopSession::processEnvironment());
        return permissions;
    };
}

// The paired phone as the microphone: the tone on the built-in speaker, the application brought to the
// front when a phone asks to pair, the host's name for the phone to show.
std::unique_ptr<PhoneMic> phoneMicrophone(MainThreadExecutor& main, Clock& clock, AudioHardware& audio) {
    PhoneMicService::Platform platform{main, clock};
    platform.tonePlayer = [&audio](std::uint32_t code) {
        // The speaker is looked up through a callback rather than fixed here, so the player can
        // ask for the output that is present when it needs one.
        return std::make_unique<PairingTonePlayer>(code, 0.3f, [&audio] { return AudioDevices::builtInOutputUID(audio); });
    };
    platform.activate = [] {
        // Hidden windows are passed over. Raising changes only the stacking order, so activation
        // is requested as well to get the keyboard focus.
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->isVisible()) {
                window->raise();
                window->activateWindow();
            }
    };
    platform.hostName = [] { return QSysInfo::machineHostName().toStdString(); };
    return std::make_unique<PhoneMicService>(std::move(platform));
}

// The user's runtime folder, which only the user can enter, else the temporary folder.
fs::path runtimeFolder() {
    // With an error code these calls do not throw. An unset variable or a path that is no folder
    // leads to the temporary folder, and if that fails too the result is an empty path.
    std::error_code ignored;
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && fs::is_directory(runtime, ignored))
        return runtime;
    return fs::temp_directory_path(ignored);
}

} // namespace

Permissions::Microphone microphonePermission(AudioHardware& audio) {
    // Having no input is reported as denied, so the undetermined and restricted states do not
    // occur here.
    return AudioDevices::inputs(audio).empty() ? Permissions::Microphone::denied : Permissions::Microphone::authorized;
}

// The closures keep references to the executor, the clock and the audio hardware, so all three
// must outlive the environment. The engine client, the secrets and the appearance are set up only
// when their functions are called.
AppModel::Environment AppModel::Environment::system(MainThreadExecutor& main) {
    AudioHardware& audio = systemAudioHardware();
    Clock& clock = SystemClock::shared();
    std::error_code ignored;
    // `ignored` keeps read_symlink from throwing: if the link to the running executable cannot be
    // read, the login item gets an empty path.
    return Environment{
        .supportDir = defaultSupportDir(),
        .defaults = UserDefaults::standard(),
        .main = main,
        .clock = clock,
        .audio = audio,
        .engineClient = [&main] { return std::make_unique<RemoteEngine>(RemoteEngine::bundled(), main); },
        .modelEnvironment = {},
        .modelSession = {},
        .isolationManifest = IsolationManifest::current(),
        .privateTemporaryRoot = runtimeFolder(),
        .logFolder = Log::url().parent_path(),
        .phoneMic = phoneMicrophone(main, clock, audio),
        .memoryPressure = systemMemoryPressure(clock, main),
        .wake = logindWakeEvents(),
        .network = qtNetworkPath(),
        .loginItem = autostartLoginItem(StandardFolders::current().config / "autostart",
                                        fs::read_symlink("/proc/self/exe", ignored)),
        .permissions = desktopPermissions(audio),
        .loadSecrets =
            [] {
                // Migration comes before loading, so secrets it brings over are there to be read
                // in this same start.
                LegacyMigration::migrateSecrets();
                Secrets::load();
            },
        .applyAppearance =
            [](AppearanceMode mode) {
                Appearance& appearance = Appearance::shared();
                // The desktop is followed from the first call on. Without the test, each change of
                // mode would create another PortalColorScheme.
                if (!appearance.followsDesktop())
                    appearance.followDesktop(new PortalColorScheme(QDBusConnection::sessionBus()));
                appearance.setMode(mode);
            },
        .rewriteSession = nullptr,
        .catalogSession = HTTPSession::make({}),
        .fatal =
            [](const std::string& reason) {
                std::cerr << "Corvane cannot keep a history (" << reason << ") and quits.\n";
                // Does not return, and skips the destructors of objects on the stack, so callers
                // cannot count on their cleanup after a fatal error.
                std::exit(EXIT_FAILURE);
            },
    };
}

} // namespace tarvish
