#pragma once

namespace tarvish::DesktopLibraries {

// Makes what the desktop libraries share in the process once, on the main thread, before any other
// thread exists: the types of GLib's object system that GIO, libsecret and libatspi register on first
// use, GIO's network monitor and this process's session bus connection. Threads that later use them
// at the same time then never register types at once, which GLib does not survive. It also keeps GTK's
// accessibility bridge out of the process, before Qt loads its GTK 3 platform theme (and GTK with it):
// that bridge would share libatspi's one connection with the accessibility thread.
void prepare();

} // namespace tarvish::DesktopLibraries
