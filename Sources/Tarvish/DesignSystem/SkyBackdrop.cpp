#include "Tarvish/DesignSystem/SkyBackdrop.h"

#include "Tarvish/DesignSystem/ViewColor.h"
#include "Tarvish/Platform/QtMainThreadExecutor.h"
#include "TarvishCore/Support/BackgroundTask.h"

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

bool SkyBackdrop::skyReady() const { return skyShape_ == shapeNow(); }

SkyBackdrop::Shape SkyBackdrop::shapeNow() const { return {size(), devicePixelRatioF(), currentColorScheme()}; }

void SkyBackdrop::paintEvent(QPaintEvent* event) {
    const Shape shape = shapeNow();
    QPainter painter(this);
    if (skyShape_ == shape) {
        const QRectF exposed(event->rect());
        painter.drawImage(exposed, sky_, QRectF(exposed.topLeft() * shape.ratio, exposed.size() * shape.ratio));
        return;
    }
    drawInBackground(shape);
    if (skyShape_ && skyShape_->scheme == shape.scheme) painter.drawImage(QRectF(rect()), sky_);
    else paintGradient(painter, QRectF(rect()), shape.scheme);
}

void SkyBackdrop::drawInBackground(const Shape& shape) {
    if (drawing_ == shape) return;
    drawing_ = shape;
    auto arrived = lifetime_.guard([this, shape](QImage sky) {
        // A sky for a size or scheme the backdrop has since left is dropped; the paint asks for the new one.
        if (drawing_ != shape) return;
        drawing_.reset();
        sky_ = std::move(sky);
        skyShape_ = shape;
        update();
    });
    runInBackground([shape, arrived = std::move(arrived)]() mutable {
        QtMainThreadExecutor::shared().post([arrived = std::move(arrived), sky = drawSky(shape)]() mutable { arrived(std::move(sky)); });
    });
}

QImage SkyBackdrop::drawSky(const Shape& shape) {
    QImage sky((QSizeF(shape.size) * shape.ratio).toSize(), QImage::Format_RGB32);
    sky.setDevicePixelRatio(shape.ratio);
    QPainter painter(&sky);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(QPointF(0, 0), QSizeF(shape.size));
    paintGradient(painter, area, shape.scheme);

    const Colors palette = colors(shape.scheme);
    QColor clear = palette.glow;
    clear.setAlpha(0);
    for (const Glow& glow : glows()) {
        // A circle of the glow's width, squeezed to its height about its centre.
        painter.save();
        painter.translate(area.width() * glow.x, area.height() * glow.y);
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
    return sky;
}

void SkyBackdrop::paintGradient(QPainter& painter, const QRectF& area, ColorScheme scheme) {
    const Colors palette = colors(scheme);
    QLinearGradient sky(0, area.top(), 0, area.bottom());
    sky.setColorAt(0, palette.top);
    sky.setColorAt(0.6, palette.middle);
    sky.setColorAt(1, palette.bottom);
    painter.fillRect(area, sky);
}

} // namespace tarvish
