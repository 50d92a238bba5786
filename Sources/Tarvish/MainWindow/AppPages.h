#pragma once

#include "Tarvish/MainWindow/MainPages.h"

#include <string>

namespace tarvish {

class AppModel;
class MainThreadExecutor;

// The main window's pages over the running application model. Both must outlive the window.
// `ownIdentifier` is how the front-application lookup names Corvane's own windows.
MainPages appPages(AppModel& app, MainThreadExecutor& main, const std::string& ownIdentifier);

} // namespace tarvish
