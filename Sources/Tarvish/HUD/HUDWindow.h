#pragma once

#include "Tarvish/HUD/HUDGeometry.h"

#include <functional>
#include <memory>
#include <string>

namespace tarvish {

// The small window that flies a parked text into the status item.
class HUDChip {
public:
    virtual ~HUDChip() = default;
    virtual HUDSize size() const = 0;
    virtual void setFrame(const HUDRect& frame, double alpha) = 0;
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
};

// The floating panel that carries the HUD pill, as the HUD controller drives it. Its animations run
// by themselves; the controller times what follows them.
class HUDWindow {
public:
    enum class Easing { linear, easeIn };

    virtual ~HUDWindow() = default;

    virtual bool isVisible() const = 0;
    // The alpha last set, or the one an animation is heading for.
    virtual double alpha() const = 0;
    // Sets the alpha at once, ending an alpha animation.
    virtual void setAlpha(double alpha) = 0;
    virtual void animateAlpha(double to, double seconds, Easing easing) = 0;
    // Follows the application's current light or dark appearance.
    virtual void matchAppearance() = 0;
    // Moves the panel onto the screen under the mouse; keeps its frame when there is no screen.
    virtual void place() = 0;
    // Sizes the pill to the content of the current phase.
    virtual void layout(bool animated) = 0;
    // Shows the panel above other windows without activating the application or taking the focus.
    virtual void orderFront() = 0;
    virtual void orderOut() = 0;
    // Runs `task` on the main thread once the panel ordered front has been drawn on the screen; soon
    // when it cannot be (not on screen, no paint within a bound).
    virtual void afterDrawn(std::function<void()> task) = 0;
    // Scales the whole content about the pill's centre; a spring settles by itself, otherwise it
    // takes 0.14 s. The content stays at `to` until resetScale().
    virtual void scale(double from, double to, bool spring) = 0;
    virtual void resetScale() = 0;
    // The pill's centre in screen coordinates.
    virtual HUDPoint pillCenter() const = 0;
    virtual std::unique_ptr<HUDChip> makeChip(const std::string& text) = 0;
};

} // namespace tarvish
