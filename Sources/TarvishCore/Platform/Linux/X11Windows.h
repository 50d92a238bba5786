#pragma once

#include <X11/Xlib.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvish::X11Windows {

// Reading other clients' windows. Each read is one request; a window that vanished reads as nothing.

// A property of 8-bit items of that type.
std::optional<std::string> textProperty(Display* display, Window window, Atom property, Atom type);
// A property holding one 32-bit item of that type (a CARDINAL, WINDOW or ATOM).
std::optional<unsigned long> cardinalProperty(Display* display, Window window, Atom property, Atom type);
std::vector<Window> children(Display* display, Window window);
// A normal window or a dialog, as opposed to docks, panels (a status area), menus, tooltips and the like;
// a window that names no type counts as normal.
bool isOrdinary(Display* display, Window window);
std::optional<Window> parent(Display* display, Window window);

// The window with the keyboard focus, as the window manager names it, else as the server's input
// focus; nothing when no window has it.
std::optional<Window> focusedWindow(Display* display);
// Whether two resources (windows) were made by the same client connection of the server.
bool sameClient(Display* display, XID first, XID second);
// The process of the local client that made this resource, as the server knows it (the X-Resource
// extension); nothing for a remote client, a resource no client holds, or a server without it.
std::optional<pid_t> processOf(Display* display, XID resource);
// Whether two resources were made by the same process, on one connection or on two of its own; by
// connection alone where the server cannot tell the processes.
bool sameProcess(Display* display, XID first, XID second);

} // namespace tarvish::X11Windows
