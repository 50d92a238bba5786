#pragma once

#include "TarvishCore/Platform/Linux/X11Connection.h"
#include "TarvishCore/Platform/WindowCapture.h"

#include <mutex>

namespace tarvish {

// Windows of the X display: the applications' top-level windows (with a window manager, the client
// windows inside its frames), known by their _NET_WM_PID. Only mapped windows are listed, as only
// they have contents to capture. The X display gates no capture. Thread-safe.
class X11WindowCapture final : public WindowCapture {
public:
    bool isPermitted() override { return true; }
    std::optional<std::vector<WindowInfo>> windows(pid_t application) override;
    std::optional<RasterImage> capture(std::uint64_t window, int width, int height) override;

private:
    Display* display(); // with `mutex_` held

    std::mutex mutex_;
    X11Connection::DisplayPointer display_;
};

} // namespace tarvish
