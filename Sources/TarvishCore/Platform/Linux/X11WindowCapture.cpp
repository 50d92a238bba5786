/*
 * Lists an application's viewable windows and copies one window's pixels into an RGBA image of the
 * size asked for. Both calls hold the mutex from start to end, take the connection from
 * `display()`, and run under an ErrorTrap because a window can vanish between two requests. The
 * listing looks at and below each child of the root for the window that names its process and
 * reports that window's id. The capture takes such an id, reads the pixels at the window's own
 * size, converts them by the visual's colour masks and resamples last.
 */
#include "TarvishCore/Platform/Linux/X11WindowCapture.h"

#include "TarvishCore/Platform/Linux/X11Windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>

namespace tarvish {

namespace {

using X11Windows::cardinalProperty;
using X11Windows::children;
using X11Windows::isOrdinary;

// The application's own window at a top-level window: itself when it names its process, else the
// first window below it that does (a window manager's frame holds the client).
std::optional<Window> client(Display* display, Window window, Atom pidAtom, int depth = 0) {
    if (cardinalProperty(display, window, pidAtom, XA_CARDINAL)) return window;
    // The top-level window is depth 0, so the search reaches its grandchildren and no deeper,
    // which bounds the number of requests for a large tree.
    if (depth >= 2) return std::nullopt;
    for (Window child : children(display, window))
        if (auto found = client(display, child, pidAtom, depth + 1)) return found;
    return std::nullopt;
}


// Bilinear resampling, enough for text to stay legible at half or twice the size.
RasterImage resized(const RasterImage& source, int width, int height) {
    if (source.width == width && source.height == height) return source;
    RasterImage target{width, height, std::vector<std::uint8_t>(static_cast<size_t>(width) * height * 4)};
    const double xRatio = static_cast<double>(source.width) / width;
    const double yRatio = static_cast<double>(source.height) / height;
    for (int y = 0; y < height; ++y) {
        // Pixel centres are mapped, not corners, so the image does not shift. Halving 4 rows to 2
        // puts row 0 at 0.5 * 2 - 0.5 = 0.5, an even mix of source rows 0 and 1. Doubling 2 rows
        // to 4 puts row 0 at -0.25 and row 3 at 1.25, which the clamp brings back to 0 and 1.
        const double sourceY = std::clamp((y + 0.5) * yRatio - 0.5, 0.0, source.height - 1.0);
        const int y0 = static_cast<int>(sourceY);
        // The last row is paired with itself, so the blend never reads past the image.
        const int y1 = std::min(y0 + 1, source.height - 1);
        const double fy = sourceY - y0;
        for (int x = 0; x < width; ++x) {
            const double sourceX = std::clamp((x + 0.5) * xRatio - 0.5, 0.0, source.width - 1.0);
            const int x0 = static_cast<int>(sourceX);
            const int x1 = std::min(x0 + 1, source.width - 1);
            const double fx = sourceX - x0;
            for (int channel = 0; channel < 4; ++channel) {
                auto at = [&](int px, int py) { return source.rgba[(static_cast<size_t>(py) * source.width + px) * 4 + channel]; };
                const double top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
                const double bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
                target.rgba[(static_cast<size_t>(y) * width + x) * 4 + channel] =
                    static_cast<std::uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
            }
        }
    }
    return target;
}

// The position and width of a colour mask's bits.
std::pair<int, int> maskBits(unsigned long mask) {
    // 0x07E0 gives {5, 6}: five zero bits are shifted out, then six ones counted. An empty mask
    // gives {0, 0}, which `channel` relies on.
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    int bits = 0;
    while (mask & 1) {
        mask >>= 1;
        ++bits;
    }
    return {shift, bits};
}

std::uint8_t channel(unsigned long pixel, std::pair<int, int> bits) {
    // A colour without bits would make the divisor below zero.
    if (bits.second == 0) return 0;
    const unsigned long value = (pixel >> bits.first) & ((1ul << bits.second) - 1);
    // Stretches the value to the full 0 to 255 whatever its width: of 5 bits, 31 becomes 255 and
    // 16 becomes 16 * 255 / 31 = 131.
    return static_cast<std::uint8_t>(value * 255 / ((1ul << bits.second) - 1));
}

} // namespace

// No connection is made here; the first listing or capture opens it.
std::unique_ptr<WindowCapture> WindowCapture::system() { return std::make_unique<X11WindowCapture>(); }

Display* X11WindowCapture::display() {
    // Closing also takes the pointer off the list of lost displays, so a new connection at the
    // same address is not mistaken for the broken one. If opening fails, the next call tries
    // again.
    if (display_ && X11Connection::isLost(display_.get())) display_.reset();
    if (!display_) display_ = X11Connection::open();
    return display_.get();
}

std::optional<std::vector<WindowInfo>> X11WindowCapture::windows(pid_t application) {
    std::lock_guard lock(mutex_);
    Display* display = this->display();
    if (!display) return std::nullopt;
    X11Connection::ErrorTrap trap; // windows may vanish while we look
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    std::vector<WindowInfo> found;
    for (Window topLevel : children(display, DefaultRootWindow(display))) {
        XWindowAttributes frame{};
        if (!XGetWindowAttributes(display, topLevel, &frame) || frame.map_state != IsViewable) continue;
        auto window = client(display, topLevel, pidAtom);
        // The process is read a second time here; if the window vanished since, the empty result
        // equals no number and the window is skipped.
        if (!window || cardinalProperty(display, *window, pidAtom, XA_CARDINAL) != static_cast<unsigned long>(application)) continue;
        XWindowAttributes attributes{};
        // A viewable frame can hold a client that is itself unmapped, so both are checked.
        if (!XGetWindowAttributes(display, *window, &attributes) || attributes.map_state != IsViewable) continue;
        // The size is the client's, without the frame's borders. The override-redirect flag comes
        // from the top-level window, the type from the client, which is the one that sets it.
        found.push_back({*window, static_cast<double>(attributes.width), static_cast<double>(attributes.height),
                         !frame.override_redirect && isOrdinary(display, *window)});
    }
    return found;
}

std::optional<RasterImage> X11WindowCapture::capture(std::uint64_t window, int width, int height) {
    // Besides being meaningless, a zero size would be a divisor in `resized`.
    if (width <= 0 || height <= 0) return std::nullopt;
    std::lock_guard lock(mutex_);
    Display* display = this->display();
    if (!display) return std::nullopt;
    X11Connection::ErrorTrap trap;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned int>(attributes.width),
                              static_cast<unsigned int>(attributes.height), AllPlanes, ZPixmap);
    // The window may have shrunk or gone since its attributes were read. The sync brings in any
    // error still on its way, so that the trap's answer is complete.
    XSync(display, False);
    if (!image || trap.failed()) {
        if (image) XDestroyImage(image);
        return std::nullopt;
    }
    const auto red = maskBits(attributes.visual->red_mask);
    const auto green = maskBits(attributes.visual->green_mask);
    const auto blue = maskBits(attributes.visual->blue_mask);
    RasterImage native{attributes.width, attributes.height,
                       std::vector<std::uint8_t>(static_cast<size_t>(attributes.width) * attributes.height * 4)};
    for (int y = 0; y < native.height; ++y)
        for (int x = 0; x < native.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            std::uint8_t* out = &native.rgba[(static_cast<size_t>(y) * native.width + x) * 4];
            out[0] = channel(pixel, red);
            out[1] = channel(pixel, green);
            out[2] = channel(pixel, blue);
            // Alpha is set to opaque whatever the window's own pixels hold.
            out[3] = 255;
        }
    XDestroyImage(image);
    return resized(native, width, height);
}

} // namespace tarvish
