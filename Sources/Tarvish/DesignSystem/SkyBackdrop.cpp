#include "Tarvish/DesignSystem/SkyBackdrop.h"

#include "Tarvish/DesignSystem/ViewColor.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>

namespace tarvish {

SkyBackdrop::SkyBackdrop(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    redrawOnAppearanceChange(*this);
}

SkyBackdrop::Colors SkyBackdrop::colors(ColorScheme scheme) {
    if (scheme == ColorScheme::dark)
        return {QColor(15, 29, 58), QColor(54, 80, 127), QColor(139, 106, 122), withOpacity(QColor(170, 190, 230), 0.35)};
    return {QColor(111, 168, 230), QColor(188, 216, 245), QColor(255, 217, 194), withOpacity(Qt::white, 0.75)};
}

const std::array<SkyBackdrop::Glow, 4>& SkyBackdrop::glows() {
    static const std::array<Glow, 4> list{{{0.2, 0.3, 520, 180}, {0.7, 0.2, 680, 220}, {0.55, 0.75, 600, 200},
                                           {0.15, 0.85, 480, 160}}};
    return list;
}

void SkyBackdrop::paintEvent(QPaintEvent* event) {
    const ColorScheme scheme = currentColorScheme();
    const qreal ratio = devicePixelRatioF();
    if (sky_.isNull() || sky_.deviceIndependentSize() != QSizeF(size()) || sky_.devicePixelRatio() != ratio ||
        skyScheme_ != scheme) {
        sky_ = QPixmap((QSizeF(size()) * ratio).toSize());
        sky_.setDevicePixelRatio(ratio);
        QPainter painter(&sky_);
        paintSky(painter, scheme);
        skyScheme_ = scheme;
    }
    QPainter(this).drawPixmap(event->rect(), sky_, QRectF(event->rect().topLeft() * ratio, QSizeF(event->rect().size()) * ratio));
}

void SkyBackdrop::paintSky(QPainter& painter, ColorScheme scheme) const {
    const Colors palette = colors(scheme);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, height());
    sky.setColorAt(0, palette.top);
    sky.setColorAt(0.6, palette.middle);
    sky.setColorAt(1, palette.bottom);
    painter.fillRect(rect(), sky);

    QColor clear = palette.glow;
    clear.setAlpha(0);
    for (const Glow& glow : glows()) {
        // A circle of the glow's width, squeezed to its height about its centre.
        painter.save();
        painter.translate(width() * glow.x, height() * glow.y);
        painter.scale(1, glow.height / glow.width);
        const double radius = glow.width * 0.5;
        QRadialGradient light(QPointF(0, 0), radius);
        light.setColorAt(0, palette.glow);
        light.setColorAt(1, clear);
        painter.setPen(Qt::NoPen);
        painter.setBrush(light);
        painter.drawEllipse(QPointF(0, 0), radius, radius);
        painter.restore();
    }
}

} // namespace tarvish
