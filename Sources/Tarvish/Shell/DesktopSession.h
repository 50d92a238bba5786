#pragma once

#include <functional>
#include <optional>
#include <string>

// What kind of graphical session the application was started in. Corvane draws, listens for its key
// and inserts text through X11; a Wayland session reaches only the applications that run under
// Xwayland, and a console has no windows at all.
namespace tarvish::DesktopSession {

// An environment variable's value, or nothing when it is unset or empty.
using Environment = std::function<std::optional<std::string>(const char* name)>;
// This process's environment.
Environment processEnvironment();

// Why the application cannot show a window here, as one line naming the missing variable; nothing
// when an X11 display is set.
std::optional<std::string> missingDisplay(const Environment& environment);

// XDG_SESSION_TYPE says "wayland", or a Wayland display is set.
bool isWayland(const Environment& environment);

// What a Wayland session means for dictation and how to choose an X11 session, for the permission
// rows of the wizard and the settings.
std::string waylandNotice();

} // namespace tarvish::DesktopSession
