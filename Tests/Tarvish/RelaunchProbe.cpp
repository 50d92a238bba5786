// corvane-test-relaunch: starts as the application does (the interface language read before the
// catalogue is installed, then the single-instance claim) and writes one line to "relaunch.txt" in the
// runtime folder: its process id and a translated text. A first start that finds no language chosen
// chooses English, which relaunches it; it lingers a moment after quitting so that its successor has
// to wait for it. The relaunched start opens an address, as a help link does, through xdg-open.
#include "Tarvish/Localization/QtTranslation.h"
#include "Tarvish/Settings/InterfaceLanguage.h"
#include "Tarvish/Shell/Relaunch.h"
#include "Tarvish/Shell/SingleInstance.h"
#include "TarvishCore/Platform/DesktopLibraries.h"
#include "TarvishCore/Platform/URLOpener.h"
#include "TarvishCore/Platform/UserDefaults.h"
#include "TarvishCore/Support/Localization.h"

#include <QCoreApplication>
#include <QFile>
#include <QTimer>

#include <chrono>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

void record(const std::string& line) {
    QFile file(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/relaunch.txt");
    if (!file.open(QIODevice::Append)) return;
    file.write((line + "\n").c_str());
}

} // namespace

int main(int argc, char** argv) {
    tarvish::DesktopLibraries::prepare();
    QCoreApplication application(argc, argv);
    tarvish::installTranslations(application);
    tarvish::SingleInstance instance;
    if (!instance.claim()) {
        record("refused");
        return 0;
    }
    record(std::to_string(::getpid()) + " " + tarvish::L10n::tr("跟随系统"));
    if (tarvish::InterfaceLanguages::current(tarvish::UserDefaults::standard()) != tarvish::InterfaceLanguage::system) {
        tarvish::URLOpener::system()->open("https://corvane.invalid/help");
        return 0;
    }
    QTimer::singleShot(0, [] {
        const auto note = tarvish::InterfaceLanguages::set(
            tarvish::InterfaceLanguage::en, tarvish::UserDefaults::standard(),
            {[] { return tarvish::relaunchApplication(); }, [] { QCoreApplication::quit(); }});
        if (note) record("note " + *note);
    });
    const int status = QCoreApplication::exec();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    record("ended " + std::to_string(::getpid()));
    return status;
}
