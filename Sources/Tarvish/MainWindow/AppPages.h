#pragma once

#include "Tarvish/MainWindow/MainPages.h"

namespace tarvish {

class AppModel;
class MainThreadExecutor;

// The main window's pages over the running application model. Both must outlive the window.
MainPages appPages(AppModel& app, MainThreadExecutor& main);

} // namespace tarvish
