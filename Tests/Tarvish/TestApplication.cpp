#include "TestApplication.h"

#include <QApplication>
#include <QDir>
#include <QString>

#include <cstdlib>
#include <QElapsedTimer>

namespace tarvish::testing {

QApplication& testApplication() {
    static int argc = 1;
    static char name[] = "corvane-widget-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: widgets that tests leave behind must not outlive it at exit.
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

void spinEventLoop(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

QString screenshotFolder() {
    const char* build = std::getenv("CORVANE_BINARY_DIR");
    const QString folder = QString::fromUtf8(build ? build : ".") + "/Tests/Tarvish/screenshots";
    QDir().mkpath(folder);
    return folder;
}

bool spinEventLoopUntil(const std::function<bool()>& condition, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() >= milliseconds) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace tarvish::testing
