#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace tarvish {

// An image as rows of RGBA pixels, top row first, four bytes a pixel.
struct RasterImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

// A window of an application, as the window system describes it.
struct WindowInfo {
    std::uint64_t id = 0;
    double width = 0; // in the window system's units (pixels on X11)
    double height = 0;
    bool ordinary = false; // a normal window or dialog, not a panel, menu, tooltip or dock

    bool operator==(const WindowInfo&) const = default;
};

// Images of other applications' windows.
class WindowCapture {
public:
    virtual ~WindowCapture() = default;

    // Whether the session lets us capture other applications' windows; asking never prompts the user.
    virtual bool isPermitted() = 0;
    // The windows of the application of that process, in the window system's order; nothing when they
    // cannot be listed.
    virtual std::optional<std::vector<WindowInfo>> windows(pid_t application) = 0;
    // One image of that window alone, scaled to `width` × `height` pixels; nothing when it fails.
    virtual std::optional<RasterImage> capture(std::uint64_t window, int width, int height) = 0;

    // The platform's windows: those of the X display.
    static std::unique_ptr<WindowCapture> system();
};

} // namespace tarvish
