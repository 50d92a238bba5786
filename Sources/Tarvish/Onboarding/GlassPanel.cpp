#include "Tarvish/Onboarding/GlassPanel.h"

#include "Tarvish/DesignSystem/Appearance.h"
#include "Tarvish/DesignSystem/Material.h"
#include "Tarvish/DesignSystem/ViewColor.h"

#include <QPainter>
#include <QPainterPath>

namespace tarvish {

namespace {

// How much of the regular material's opacity the glass keeps: the backdrop's colours show through.
constexpr double tintShare = 0.62;

} // namespace

GlassPanel::GlassPanel(double cornerRadius, bool, QWidget* parent) : QWidget(parent), cornerRadius_(cornerRadius) {
    redrawOnAppearanceChange(*this);
}

QColor GlassPanel::tint() {
    return withOpacity(materialColor(Material::regular, currentColorScheme(), true), tintShare);
}

void GlassPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint());
    painter.drawRoundedRect(shape, cornerRadius_, cornerRadius_);
    // The border lies wholly inside the shape.
    const double inset = 0.5;
    const double radius = std::max(0.0, cornerRadius_ - inset);
    painter.setPen(QPen(withOpacity(Qt::white, 0.25), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(shape.adjusted(inset, inset, -inset, -inset), radius, radius);
}

} // namespace tarvish
