#pragma once

#include <optional>
#include <string>

namespace tarvish {

// Starts a new instance of this application from its own executable, without arguments, in the
// session's environment (without what this instance set for its own libraries). The new
// instance waits for this one to end before it takes the single-instance lock, so this one should quit
// next, and then opens `page` of the main window (a SidebarSection's name; empty: none). Gives why it
// could not be started; then nothing was handed over.
std::optional<std::string> relaunchApplication(const std::string& page = {});

// Leaves the event loop for good. Unlike QCoreApplication::quit() it does not ask the windows first:
// the main window refuses to close while the desktop has no status area, which would refuse the quit.
void quitApplication();

} // namespace tarvish
