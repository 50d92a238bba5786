#pragma once

#include "TarvishCore/Platform/Linux/X11Connection.h"
#include "TarvishCore/Platform/Workspace.h"

#include <mutex>

namespace tarvish {

// The frontmost application is the one owning the window with the keyboard focus of the X display
// (the window manager's active window when there is one); the lock is the screen saver's on the
// session bus (the freedesktop or the GNOME interface), asked with a 0.25 s bound. Whether another
// client holds the keyboard is learnt by trying to take it (and giving it back at once): X11 tells no
// one else who holds a grab.
class LinuxWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmostApplication() override;
    std::optional<RunningApplication> applicationOfWindow(std::uint64_t window) override;
    bool isScreenLocked() override;
    bool isKeyboardGrabbed() override;

private:
    // The dictation asks from its desktop worker, the windows from the GUI thread: one at a time.
    std::mutex displayLock_;
    X11Connection::DisplayPointer display_; // opened on first use
};

} // namespace tarvish
