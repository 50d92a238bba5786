#pragma once

#include <sys/types.h>

namespace tarvish::testing {

// Gives the keyboard focus to the top-level window of that process on $DISPLAY, as a window manager
// would on a click (the test desktop has none, and a toolkit may not take the focus from another client
// by itself). False when the process shows no window.
bool focusWindowOf(pid_t pid);

} // namespace tarvish::testing
