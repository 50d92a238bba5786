#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class QApplication;
class QString;

namespace tarvish::testing {

// The one QApplication of a widget test program, made on first use and kept until the process ends.
QApplication& testApplication();

// Runs the event loop for `milliseconds`, so that timers and animations move on and objects let go of
// with deleteLater are deleted.
void spinEventLoop(int milliseconds);

// Where screen tests keep their pictures to be looked at: Tests/Tarvish/screenshots in the build folder.
QString screenshotFolder();

// Runs the event loop, as spinEventLoop does, until `condition` holds, at most for `milliseconds`;
// whether it held.
bool spinEventLoopUntil(const std::function<bool()>& condition, int milliseconds = 10'000);

// The widgets of class `Widget` below `root`. findChildren cannot find them when the class has no
// meta-object of its own: it would give every widget.
template <typename Widget>
QList<Widget*> descendants(QWidget& root) {
    QList<Widget*> found;
    for (QWidget* widget : root.findChildren<QWidget*>())
        if (auto* match = dynamic_cast<Widget*>(widget)) found.push_back(match);
    return found;
}

} // namespace tarvish::testing
