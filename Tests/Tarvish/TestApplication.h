#pragma once

#include <functional>

class QApplication;
class QString;

namespace tarvish::testing {

// The one QApplication of a widget test program, made on first use and kept until the process ends.
QApplication& testApplication();

// Runs the event loop for `milliseconds`, so that timers and animations move on.
void spinEventLoop(int milliseconds);
// Where screen tests leave their pictures to be looked at: "Tests/Tarvish/screenshots" of the build folder.
QString screenshotFolder();

// Where screen tests keep their pictures to be looked at: Tests/Tarvish/screenshots in the build folder.
QString screenshotFolder();

// Runs the event loop until `condition` holds, at most for `milliseconds`; whether it held.
bool spinEventLoopUntil(const std::function<bool()>& condition, int milliseconds = 10'000);

} // namespace tarvish::testing
