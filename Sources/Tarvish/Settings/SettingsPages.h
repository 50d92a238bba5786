#pragma once

#include "Tarvish/MainWindow/MainPages.h"

#include <string>

namespace tarvish {

class AppModel;
class MainThreadExecutor;

// The General and the privacy pages over the running application and the desktop's own services.
MainPages::Make generalPage(AppModel& app, MainThreadExecutor& main);
MainPages::Make privacyPage(AppModel& app, MainThreadExecutor& main, std::string ownIdentifier);

} // namespace tarvish
