// Corvane: the status-area application the user sees.

// First: the hotkey monitor has a member named like a Qt keyword macro.
#include "Tarvish/Shell/DeskDictation.h"

#include "Tarvish/App/AppModel.h"
#include "Tarvish/Dictation/AppDictationModel.h"
#include "Tarvish/Localization/QtTranslation.h"
#include "Tarvish/MainWindow/AppPages.h"
#include "Tarvish/MainWindow/MainNavigation.h"
#include "Tarvish/Onboarding/AppOnboarding.h"
#include "Tarvish/Onboarding/OnboardingWindow.h"
#include "Tarvish/Platform/OwnIdentity.h"
#include "Tarvish/Platform/QtMainThreadExecutor.h"
#include "Tarvish/Platform/SensitiveCopy.h"
#include "Tarvish/Shell/AppDelegate.h"
#include "Tarvish/Shell/AppShellModel.h"
#include "Tarvish/Shell/AppUpdater.h"
#include "Tarvish/Shell/BundleInfo.h"
#include "Tarvish/Shell/DesktopSession.h"
#include "Tarvish/Shell/HotkeyHooks.h"
#include "Tarvish/Shell/LegacyMigration.h"
#include "Tarvish/Shell/QuitWatchdog.h"
#include "Tarvish/Shell/Relaunch.h"
#include "Tarvish/Shell/SingleInstance.h"
#include "TarvishCore/Audio/MuteRecovery.h"
#include "TarvishCore/Engine/DictationEngine.h"
#include "TarvishCore/Engine/RemoteEngine.h"
#include "TarvishCore/Platform/Accessibility.h"
#include "TarvishCore/Platform/AudioInput.h"
#include "TarvishCore/Platform/DesktopLibraries.h"
#include "TarvishCore/Platform/URLOpener.h"
#include "TarvishCore/Platform/UserDefaults.h"
#include "TarvishCore/Support/AppName.h"
#include "TarvishCore/Support/LaunchArgs.h"
#include "TarvishCore/Support/Log.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <iostream>
#include <string>
#include <utility>
#include <vector>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int signalPipe[2];

void forwardSignal(int) {
    char byte = 1;
    [[maybe_unused]] auto written = ::write(signalPipe[1], &byte, 1);
}

// A logout or `kill` sends SIGTERM: leave through the event loop so that everything shuts down in order.
// Only the first counts: a second one (a session manager, then a supervisor; Ctrl+C pressed again) comes
// while the quit waits for a dictation, and must not cut that wait short.
void quitOnTerminationSignals(QApplication& application) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [quitting = false]() mutable {
        char byte;
        [[maybe_unused]] auto read = ::read(signalPipe[0], &byte, 1);
        if (std::exchange(quitting, true)) return tarvish::Log::info("quit: a further termination signal ignored");
        tarvish::quitApplication();
    });
    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

// The application from start to quit; everything it made is gone when it returns.
int run() {
    // First of all, before any thread of the application exists.
    tarvish::DesktopLibraries::prepare();
    // Before anything of the application exists, so that nothing reads or writes the folders that move.
    tarvish::LegacyMigration::run();

    // Qt's own message for a missing display speaks of reinstalling; say what is missing instead.
    const auto environment = tarvish::DesktopSession::processEnvironment();
    if (const auto missing = tarvish::DesktopSession::missingDisplay(environment)) {
        std::cerr << *missing << "\n";
        return 1;
    }

    // Qt is given only the program path, so no command-line option changes what the application does.
    std::vector<char*> arguments;
    for (const std::string& argument : tarvish::LaunchArgs::all())
        arguments.push_back(const_cast<char*>(argument.c_str()));
    if (arguments.empty()) arguments.push_back(const_cast<char*>(tarvish::AppName::folder));
    int argumentCount = static_cast<int>(arguments.size());
    arguments.push_back(nullptr);
    QApplication application(argumentCount, arguments.data());
    QApplication::setApplicationName(tarvish::AppName::folder);
    QApplication::setDesktopFileName(tarvish::AppName::bundleID);
    QApplication::setQuitOnLastWindowClosed(false);
    quitOnTerminationSignals(application);
    tarvish::installTranslations(application);

    // One application per session: a second start shows the first one's main window and leaves.
    tarvish::SingleInstance instance;
    if (!instance.claim()) return 0;

    tarvish::Log::info("Corvane launched");
    if (tarvish::DesktopSession::isWayland(environment))
        tarvish::Log::info("Wayland session: the dictation key and the insertion reach X11 applications only");
    // Other programs' sound that an earlier run silenced and could not give back (it crashed or was killed).
    tarvish::MuteRecovery::repairEarlierRun(tarvish::systemAudioHardware(), tarvish::systemPlaybackStreams());
    // Threads that outlive run() may still post to it.
    tarvish::QtMainThreadExecutor& mainThread = tarvish::QtMainThreadExecutor::shared();
    tarvish::AppModel model(tarvish::AppModel::Environment::system(mainThread));
    QObject::connect(&model, &tarvish::AppModel::engineStateChanged, [&model] {
        if (model.engineState().isReady()) tarvish::Log::info("speech engine ready");
        if (model.engineState().kind == tarvish::EngineState::Kind::failed)
            tarvish::Log::info("speech engine failed: " + model.engineState().text);
    });
    tarvish::AppShellModel shellModel(model, mainThread);
    tarvish::AppDictationModel dictationModel(model);
    const std::string ownIdentity = tarvish::ownIdentity(*tarvish::Workspace::system());
    std::unique_ptr<tarvish::DeskDictation> dictation;
    const std::string resources = QCoreApplication::applicationDirPath().toStdString() + "/Resources";
    const auto deskDictation = [&]() -> tarvish::ShellDictation& {
        if (!dictation)
            dictation = std::make_unique<tarvish::DeskDictation>(tarvish::DictationDesk::Setup{
                dictationModel, model.engines(), model.engine(), mainThread, resources, ownIdentity,
                [] { return QApplication::activeWindow() != nullptr; }});
        return *dictation;
    };
    tarvish::connectHotkeyHooks(model, deskDictation);
    tarvish::AppDelegate* shell = nullptr;
    const auto browser = tarvish::URLOpener::system();
    const auto onboardingApp = std::make_shared<tarvish::AppOnboarding>(
        model, tarvish::AppOnboarding::Desktop{tarvish::systemAudioHardware(), tarvish::systemAudioInput(), mainThread,
                                               tarvish::Accessibility::system(), [&shell] {
                                                   if (shell) shell->showOnboarding();
                                               }});
    tarvish::AppDelegate delegate({
        shellModel,
        deskDictation,
        tarvish::AppUpdater::shared(),
        // The panel opens only after the launch made the controller.
        [&] { return dictation->frontmostApplication(); },
        [&](pid_t pid) { return dictation->selectedText(pid); },
        ownIdentity,
        tarvish::BundleInfo::shortVersion(tarvish::BundleInfo::main()),
        [](const std::string& line) { tarvish::Log::info(line); },
        tarvish::appPages(model, mainThread, ownIdentity),
        [&](std::function<void()> finish, std::function<void()> openDictionary) -> std::unique_ptr<QWidget> {
            return std::make_unique<tarvish::OnboardingWindow>(
                onboardingApp, tarvish::OpenRouterLogin::Services{mainThread, tarvish::SystemClock::shared(), *browser},
                tarvish::OnboardingModel::Exits{std::move(finish), std::move(openDictionary)});
        },
        tarvish::StatusItem::areaAvailable,
        &tarvish::UserDefaults::standard(),
    });
    shell = &delegate;
    QObject::connect(&instance, &tarvish::SingleInstance::showRequested, &delegate, &tarvish::AppDelegate::reopen);
    QTimer::singleShot(0, &delegate, [&delegate, &instance] {
        delegate.didFinishLaunching();
        // A restart for a new interface language comes back to the page the user was on.
        if (const auto page = tarvish::sidebarSectionFromString(instance.handedOverPage().toStdString()))
            delegate.showMain(*page);
    });
    const int status = QApplication::exec();
    // From the quit's first step: its wait for a dictation, then whatever the rest may wait for.
    tarvish::QuitWatchdog::arm(tarvish::DeskDictation::quitSaveWait + std::chrono::seconds(4), status,
                               model.history().queuedEdits());
    // After the event loop, whose events the quit runs again while it waits for a cancelled recording.
    delegate.willTerminate();
    tarvish::withdrawSensitiveCopy();
    return status;
}

} // namespace

int main() { return run(); }
