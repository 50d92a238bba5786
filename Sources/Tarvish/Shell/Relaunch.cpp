#include "Tarvish/Shell/Relaunch.h"

#include "Tarvish/Shell/SingleInstance.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/OwnEnvironment.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

namespace tarvish {

std::optional<std::string> relaunchApplication(const std::string& page) {
    SingleInstance instance; // the session's lock, as the new instance will look for it
    if (!instance.handOver(QString::fromStdString(page))) return L10n::tr("无法在运行目录里留下交接记录");
    QProcess process;
    process.setProgram(QCoreApplication::applicationFilePath());
    // The session's environment, as at the first start: the new instance takes what it finds for the
    // session's own, and would hand this instance's additions on to the programs it starts.
    QProcessEnvironment session;
    for (const char* entry : OwnEnvironment::forUserPrograms()) {
        if (!entry) break;
        const QString text = QString::fromLocal8Bit(entry);
        const auto equals = text.indexOf(u'=');
        if (equals > 0) session.insert(text.left(equals), text.mid(equals + 1));
    }
    process.setProcessEnvironment(session);
    if (process.startDetached()) return std::nullopt;
    instance.cancelHandOver();
    return process.errorString().toStdString();
}

void quitApplication() { QCoreApplication::exit(0); }

} // namespace tarvish
