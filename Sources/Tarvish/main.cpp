// Corvane: the status-area application the user sees.

#include "Tarvish/App/AppModel.h"
#include "Tarvish/LegacyMigration.h"
#include "Tarvish/QtMainThreadExecutor.h"
#include "Tarvish/QtTranslation.h"
#include "Tarvish/StatusItem.h"
#include "TarvishCore/Audio/MuteRecovery.h"
#include "TarvishCore/Storage/AppName.h"
#include "TarvishCore/Support/LaunchArgs.h"
#include "TarvishCore/Support/Log.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <string>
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
void quitOnTerminationSignals(QApplication& application) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &application);
    QObject::connect(notifier, &QSocketNotifier::activated, &application, [] {
        char byte;
        [[maybe_unused]] auto read = ::read(signalPipe[0], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

int main() {
    // Before anything of the application exists, so that nothing reads or writes the folders that move.
    tarvish::LegacyMigration::run();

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

    tarvish::Log::info("Corvane launched");
    // Other programs' sound that an earlier run silenced and could not give back (it crashed or was killed).
    tarvish::MuteRecovery::repairEarlierRun(tarvish::systemAudioHardware(), tarvish::systemPlaybackStreams());
    tarvish::QtMainThreadExecutor mainThread;
    tarvish::AppModel model(tarvish::AppModel::Environment::system(mainThread));
    tarvish::StatusItem statusItem;
    // The shell's launch sequence (onboarding, permissions, hotkeys) is still to come; until then the
    // engine is prepared once onboarding was done, so that a first start downloads nothing unasked.
    QObject::connect(&model, &tarvish::AppModel::engineStateChanged, [&model] {
        if (model.engineState().isReady()) tarvish::Log::info("speech engine ready");
        if (model.engineState().kind == tarvish::EngineState::Kind::failed)
            tarvish::Log::info("speech engine failed: " + model.engineState().text);
    });
    if (model.settings().hasOnboarded) model.prepareEngines();
    return QApplication::exec();
}
