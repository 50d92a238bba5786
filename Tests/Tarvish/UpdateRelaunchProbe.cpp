// corvane-test-update: starts as the application does (the single-instance claim) and writes one line
// to "update.txt" in the runtime folder: its process id and the build its folder's installation marker
// names. Build 200 then updates itself through the application's updater from a loopback feed that
// offers the signed archive named by argument 1, quits once the update waits for the quit, installs it
// and relaunches as an installed update does; it lingers a moment after that so that its successor has
// to wait for it.
#include "Support/LoopbackHTTPSServer.h"
#include "Support/SigningKey.h"
#include "Tarvish/Platform/QtMainThreadExecutor.h"
#include "Tarvish/Shell/AppUpdater.h"
#include "Tarvish/Shell/SingleInstance.h"
#include "TarvishCore/Platform/UserDefaults.h"
#include "TarvishCore/Support/Base64.h"
#include "TarvishCore/Support/Clock.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Updates/UpdateArchive.h"

#include <QCoreApplication>
#include <QFile>


#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace tarvish;

void record(const std::string& line) {
    QFile file(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/update.txt");
    if (!file.open(QIODevice::Append)) return;
    file.write((line + "\n").c_str());
}

// The framework's windows answered as a user who installs what is offered.
struct Installing final : SoftwareUpdate::UserInterface {
    bool applicationHasFocus() override { return true; }
    void showUpdate(const SoftwareUpdate::Item&, std::function<void(Choice)> reply) override { reply(Choice::install); }
    void showNoUpdate() override { stop("no update"); }
    void showError(const std::string& description) override { stop("error " + description); }
    static void stop(const std::string& why) {
        record(why);
        QCoreApplication::exit(1);
    }
};

int updateItself(const std::string& archivePath) {
    const auto archive = Files::read(archivePath);
    if (!archive) return 1;
    testing::SigningKey key;
    testing::LoopbackHTTPSServer server([](const testing::StandInRequest&) { return testing::StandInReply{404}; });
    const nlohmann::json feed = {{"releases", {{{"version", "2.1"}, {"build", "210"},
        {"archive", server.url("/release.tar.gz")}, {"length", archive->size()},
        {"signature", Base64::encode(key.sign(*archive))}}}}};
    server.setHandler([&](const testing::StandInRequest& request) {
        if (request.path == "/feed.json") return testing::StandInReply{200, feed.dump()};
        return testing::StandInReply{200, *archive, "application/gzip"};
    });
    const nlohmann::json info = {{SoftwareUpdate::buildVersionEntry, "200"},
                                 {SoftwareUpdate::feedURLEntry, server.url("/feed.json")},
                                 {SoftwareUpdate::publicKeyEntry, Base64::encode(key.publicKey())}};
    QtMainThreadExecutor mainThread;
    InMemoryUserDefaults defaults;
    Installing windows;
    AppUpdater updater(info, [&](auto& updaterDelegate, auto& userDriverDelegate) {
        return SoftwareUpdate::makeStandardUpdaterController(
            {info, QCoreApplication::applicationDirPath().toStdString(), defaults, mainThread, SystemClock::shared(),
             windows, server.certificateAuthority(), AppUpdater::relaunchAfterUpdate},
            updaterDelegate, userDriverDelegate);
    }, [](const std::string& line) { record("log " + line); });
    QObject::connect(&updater, &AppUpdater::changed, [&updater] {
        if (updater.installsAtQuit()) QCoreApplication::quit();
    });
    updater.start();
    updater.checkForUpdates();
    const int status = QCoreApplication::exec();
    if (status == 0) updater.installPendingUpdate();
    return status;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    tarvish::SingleInstance instance;
    if (!instance.claim()) {
        record("refused");
        return 0;
    }
    const std::string build =
        tarvish::UpdateArchive::markedBuild(QCoreApplication::applicationDirPath().toStdString()).value_or("?");
    record(std::to_string(::getpid()) + " " + build);
    if (build != "200" || argc < 2) return 0;
    const int status = updateItself(argv[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    record("ended " + std::to_string(::getpid()));
    return status;
}
