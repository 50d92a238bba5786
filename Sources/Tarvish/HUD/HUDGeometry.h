#pragma once

namespace tarvish {

// Screen and window coordinates as on X11: the origin at the top left, y growing downwards.
struct HUDPoint {
    double x = 0, y = 0;
    bool operator==(const HUDPoint&) const = default;
};

struct HUDSize {
    double width = 0, height = 0;
    bool operator==(const HUDSize&) const = default;
};

struct HUDRect {
    double x = 0, y = 0, width = 0, height = 0;

    HUDPoint center() const { return {x + width * 0.5, y + height * 0.5}; }
    static HUDRect centered(HUDPoint center, HUDSize size) {
        return {center.x - size.width * 0.5, center.y - size.height * 0.5, size.width, size.height};
    }
    bool operator==(const HUDRect&) const = default;
};

// Where the HUD panel and its pill go. The panel is wider than any pill, so that the pill can change
// width in place.
namespace HUDGeometry {

inline constexpr HUDSize panelSize{640, 96};
inline constexpr double maxPillWidth = 608;

// Centred on the visible part of the screen, 12 above its bottom (clear of a bottom panel).
HUDRect panelFrame(const HUDRect& visibleFrame);

struct PillLayout {
    HUDRect frame; // in panel coordinates
    double cornerRadius;
};
// The pill for content of the given fitting size: centred, 16 above the panel's bottom edge. A row
// taller than 38 (a message on two lines in a large font) grows the pill upwards.
PillLayout pillLayout(HUDSize fitting);

} // namespace HUDGeometry

// The flight of a parked text from the pill into the status item: a quadratic curve that rises
// before it drops, eased in and out, the chip shrinking and fading on the way.
class ChipFlight {
public:
    ChipFlight(HUDPoint from, HUDPoint to, HUDSize chip);

    struct Frame {
        HUDRect frame;
        double alpha;
    };
    // `progress` is the share of the flight's time that has passed, 0 to 1.
    Frame at(double progress) const;

    HUDPoint control() const { return control_; }

private:
    HUDPoint from_, control_, to_;
    HUDSize chip_;
};

} // namespace tarvish
