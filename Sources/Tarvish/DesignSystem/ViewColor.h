#pragma once

#include "Tarvish/DesignSystem/Appearance.h"

#include <QColor>

class QWidget;

#include <functional>
#include <memory>

namespace tarvish {

// A colour decided each time it is drawn, from the scheme it is drawn in.
class ViewColor {
public:
    using Provider = std::function<QColor(ColorScheme scheme)>;

    explicit ViewColor(Provider provider);
    // The same colour in every scheme.
    static ViewColor fixed(QColor color);

    QColor resolved(ColorScheme scheme) const;
    // In the scheme the application draws in now.
    QColor resolved() const { return resolved(currentColorScheme()); }
    // This colour with its alpha multiplied by `opacity`.
    ViewColor withOpacity(double opacity) const;

private:
    std::shared_ptr<const Provider> provider_;
};

// `color` with its alpha multiplied by `opacity`.
QColor withOpacity(QColor color, double opacity);

// Sets a label's text colour from a token, now and whenever the scheme changes.
void useTextColor(QWidget& widget, ViewColor color);

} // namespace tarvish
