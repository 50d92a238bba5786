#include "Tarvish/Shell/Relaunch.h"

#include "Tarvish/Shell/SingleInstance.h"
#include "TarvishCore/Support/Localization.h"

#include <QCoreApplication>
#include <QProcess>

namespace tarvish {

std::optional<std::string> relaunchApplication(const std::string& page) {
    SingleInstance instance; // the session's lock, as the new instance will look for it
    if (!instance.handOver(QString::fromStdString(page))) return L10n::tr("无法在运行目录里留下交接记录");
    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    if (process.startDetached()) return std::nullopt;
    instance.cancelHandOver();
    return process.errorString().toStdString();
}

void quitApplication() { QCoreApplication::exit(0); }

} // namespace tarvish
