/*
 * Computes the HUD's positions from plain numbers, without touching a window. The panel is placed
 * on the screen and the pill inside the panel, while ChipFlight fixes its curve once and at()
 * derives a frame from progress alone, so frames can be asked for in any order.
 */
#include "Tarvish/HUD/HUDGeometry.h"

#include <algorithm>

namespace tarvish {

namespace HUDGeometry {

namespace {
constexpr double panelBottomInset = 12;
constexpr double pillBottomInset = 16;
constexpr double maxCornerRadius = 19;
} // namespace

HUDRect panelFrame(const HUDRect& visibleFrame) {
    return {visibleFrame.center().x - panelSize.width * 0.5,
            visibleFrame.y + visibleFrame.height - panelBottomInset - panelSize.height, panelSize.width,
            panelSize.height};
}

// A fitting size of 700 by 50 gives width 608, x 16, y 30 and corner radius 19.
PillLayout pillLayout(HUDSize fitting) {
    const double width = std::min(fitting.width, maxPillWidth);
    const double x = (panelSize.width - width) * 0.5;
    return {{x, panelSize.height - pillBottomInset - fitting.height, width, fitting.height},
            std::min(fitting.height * 0.5, maxCornerRadius)};
}

} // namespace HUDGeometry

ChipFlight::ChipFlight(HUDPoint from, HUDPoint to, HUDSize chip)
    // Upwards is a smaller y on screen: the chip rises 120 above the higher of its two ends.
    : from_(from), control_{from.x + (to.x - from.x) * 0.35, std::min(from.y, to.y) - 120}, to_(to), chip_(chip) {}

ChipFlight::Frame ChipFlight::at(double progress) const {
    const double r = std::clamp(progress, 0.0, 1.0);
    const double e = r < 0.5 ? 2 * r * r : 1 - (2 - 2 * r) * (2 - 2 * r) / 2;
    const double a = (1 - e) * (1 - e), b = 2 * e * (1 - e), c = e * e;
    const HUDPoint position{a * from_.x + b * control_.x + c * to_.x, a * from_.y + b * control_.y + c * to_.y};
    // At the end k is 0.15, so a 260 by 34 chip lands 39 wide and, by the floor, 6 high instead of
    // 5.1.
    const double k = 1 - 0.85 * e;
    const HUDSize size{std::max(chip_.width * k, 8.0), std::max(chip_.height * k, 6.0)};
    return {HUDRect::centered(position, size), 1 - 0.7 * e * e};
}

} // namespace tarvish
