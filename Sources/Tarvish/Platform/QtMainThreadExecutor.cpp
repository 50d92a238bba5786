#include "Tarvish/Platform/QtMainThreadExecutor.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <mutex>
#include <utility>

namespace tarvish {

namespace {

// Which application the posts go to. The end of an application is seen in its destructor, before its
// event queues go; posts are made under the lock, so none lands while it ends.
struct Destination {
    std::mutex lock;
    QCoreApplication* watched = nullptr; // the application whose end is watched
    QCoreApplication* ending = nullptr;  // the one whose destruction has begun
};

Destination& destination() {
    static auto* instance = new Destination; // never destroyed: threads may post until the process ends
    return *instance;
}

void applicationEnding() {
    Destination& target = destination();
    std::lock_guard guard(target.lock);
    target.ending = std::exchange(target.watched, nullptr);
}

} // namespace

QtMainThreadExecutor& QtMainThreadExecutor::shared() {
    static auto* executor = new QtMainThreadExecutor;
    return *executor;
}

void QtMainThreadExecutor::post(Task task) {
    Destination& target = destination();
    std::lock_guard guard(target.lock);
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || application == target.ending) return;
    if (application != target.watched) {
        target.watched = application;
        qAddPostRoutine(applicationEnding);
    }
    QMetaObject::invokeMethod(application, std::move(task), Qt::QueuedConnection);
}

} // namespace tarvish
