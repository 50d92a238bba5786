#include "TestApplication.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QString>

#include <cstdlib>

namespace tarvish::testing {

QApplication& testApplication() {
    static int argc = 1;
    static char name[] = "corvane-widget-test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: widgets that tests leave behind must not outlive it at exit.
    static QApplication* application = new QApplication(argc, argv);
    return *application;
}

namespace {

// One turn of the event loop as the application's own loop takes it: outside a running loop Qt leaves
// deferred deletes pending, and widgets the views let go of would stay on screen.
void processEventsOnce() {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

void spinEventLoop(int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds) processEventsOnce();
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
        processEventsOnce();
    }
    return true;
}

} // namespace tarvish::testing
