#pragma once

#include <sys/types.h>

namespace tarvish::testing {

// Gives the keyboard focus to the top-level window of that process on $DISPLAY, as a window manager
// would on a click (the test desktop mostly has none, and a toolkit may not take the focus from another
// client by itself); under a window manager, asks it to activate the window. False when the process
// shows no window.
bool focusWindowOf(pid_t pid);

} // namespace tarvish::testing
