#include "Tarvish/QtMainThreadExecutor.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tarvish {

void QtMainThreadExecutor::post(Task task) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

} // namespace tarvish
