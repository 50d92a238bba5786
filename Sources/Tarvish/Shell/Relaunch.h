#pragma once

#include <optional>
#include <string>

namespace tarvish {

// Starts a new instance of this application from its own executable, without arguments. The new
// instance waits for this one to end before it takes the single-instance lock, so this one should quit
// next. Gives why it could not be started; then nothing was handed over.
std::optional<std::string> relaunchApplication();

} // namespace tarvish
