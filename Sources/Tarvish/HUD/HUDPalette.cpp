/*
 * Gives each processing stage its palette colour, with blue for a value outside the enum.
 */
#include "Tarvish/HUD/HUDPalette.h"

namespace tarvish::Palette {

QColor stepColor(HUDStep step) {
    switch (step) {
    case HUDStep::recognize: return blue;
    case HUDStep::voice: return violet;
    case HUDStep::rewrite: return amber;
    }
    return blue;
}

} // namespace tarvish::Palette
