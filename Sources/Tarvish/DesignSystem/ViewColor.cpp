#include "Tarvish/DesignSystem/ViewColor.h"

namespace tarvish {

ViewColor::ViewColor(Provider provider) : provider_(std::make_shared<const Provider>(std::move(provider))) {}

ViewColor ViewColor::fixed(QColor color) {
    return ViewColor([color](ColorScheme) { return color; });
}

QColor ViewColor::resolved(ColorScheme scheme) const { return (*provider_)(scheme); }

ViewColor ViewColor::withOpacity(double opacity) const {
    return ViewColor([provider = provider_, opacity](ColorScheme scheme) {
        return tarvish::withOpacity((*provider)(scheme), opacity);
    });
}

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(color.alphaF() * opacity));
    return color;
}

} // namespace tarvish
