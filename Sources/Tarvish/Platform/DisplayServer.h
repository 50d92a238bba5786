#pragma once

#include <QRect>

#include <cstdint>
#include <optional>

// What the application's windows ask of the display server beyond what Qt answers, so that no view
// holds calls of the display server's own.
namespace tarvish::DisplayServer {

// Whether a compositing manager blends windows on the default screen. True without a display
// connection, where Qt draws the transparency itself.
bool composites();

// The stored key code of the physical key behind a key event's native scan code, through the display's
// keyboard map. Nothing without a display connection or for a key no hotkey can name.
std::optional<std::uint16_t> virtualKeyForScanCode(std::uint32_t nativeScanCode);

// Where a window of this application lies on the screen, asked of the display server itself: Qt's own
// idea goes stale for a window that another program took in and moved, as a status area does with its
// icons. Nothing without a display connection or once the window is gone.
std::optional<QRect> frameOnScreen(unsigned long window);

} // namespace tarvish::DisplayServer
