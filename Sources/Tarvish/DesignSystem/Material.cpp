/*
 * Picks a fixed fill colour by material and by dark or light scheme.
 */
#include "Tarvish/DesignSystem/Material.h"

namespace tarvish {

QColor materialColor(Material material, ColorScheme scheme, bool translucent) {
    const bool dark = scheme == ColorScheme::dark;
    QColor color;
    double alpha = 1;
    switch (material) {
    case Material::hudWindow:
        color = dark ? QColor(44, 44, 48) : QColor(236, 236, 238);
        alpha = 0.78;
        break;
    case Material::regular:
        color = dark ? QColor(50, 50, 54) : QColor(246, 246, 246);
        alpha = 0.86;
        break;
    }
    // An opaque request skips the material's alpha, so the colour keeps the full alpha it was
    // built with.
    if (translucent) color.setAlphaF(static_cast<float>(alpha));
    return color;
}

} // namespace tarvish
