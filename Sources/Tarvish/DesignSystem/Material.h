#pragma once

#include "Tarvish/DesignSystem/Appearance.h"

#include <QColor>

namespace tarvish {

// The frosted backgrounds of floating windows. X11 blurs nothing behind a window, so a material is
// a translucent fill where a compositing manager blends windows, and an opaque one where none does.
enum class Material {
    hudWindow, // the HUD pill
    regular,   // small floating chips
};

QColor materialColor(Material material, ColorScheme scheme, bool translucent);

} // namespace tarvish
