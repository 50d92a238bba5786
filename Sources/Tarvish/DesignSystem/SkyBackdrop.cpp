/*
 * Paints a gradient sky behind a window without drawing it in full on the main thread. A paint
 * takes the current size, pixel ratio and scheme as a key and copies the finished sky if its key
 * matches. Otherwise it stretches a small sketch over the widget, first drawing that sketch and
 * starting the background enlargement if the key is new. The result comes back through the main
 * thread, which alone touches the members, and later paints copy from it.
 */
#include "Tarvish/DesignSystem/SkyBackdrop.h"

#include "Tarvish/DesignSystem/ViewColor.h"
#include "Tarvish/Platform/QtMainThreadExecutor.h"
#include "TarvishCore/Support/BackgroundTask.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QRadialGradient>

namespace tarvish {

namespace {

// Applies to each side: a backdrop of 1200 by 800 device pixels gets a sketch of 300 by 200, a
// sixteenth of the pixels.
constexpr int sketchScale = 4;

// Draws `sketch` over the whole of `area` the one way both the paint and the enlarged sky do.
void drawEnlarged(QPainter& painter, const QRectF& area, const QImage& sketch) {
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(area, sketch);
}

} // namespace

SkyBackdrop::SkyBackdrop(QWidget* parent) : QWidget(parent) {
    // Qt no longer clears the widget before a paint, so both branches of paintEvent must cover the
    // whole exposed area.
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

SkyBackdrop::Shape SkyBackdrop::shapeNow() const { return {size(), devicePixelRatioF(), currentColorScheme()}; }

void SkyBackdrop::paintEvent(QPaintEvent* event) {
    const Shape shape = shapeNow();
    QPainter painter(this);
    // An empty optional equals no shape, so the first paint goes on to the sketch.
    if (skyShape_ == shape) {
        const QRectF exposed(event->rect());
        // The source rectangle counts image pixels, the target widget units: at ratio 2, an
        // exposed 100 by 50 at (10, 20) reads 200 by 100 from (20, 40).
        painter.drawImage(exposed, sky_, QRectF(exposed.topLeft() * shape.ratio, exposed.size() * shape.ratio));
        return;
    }
    if (sketchShape_ != shape) {
        sketch_ = drawSketch(shape);
        sketchShape_ = shape;
        enlargeInBackground(shape, sketch_);
    }
    drawEnlarged(painter, QRectF(rect()), sketch_);
}

QImage SkyBackdrop::drawSketch(const Shape& shape) {
    const QSize pixels = (QSizeF(shape.size) * shape.ratio).toSize();
    QImage sketch((pixels / sketchScale).expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    QPainter painter(&sketch);
    painter.setRenderHint(QPainter::Antialiasing);
    // Each axis has its own factor because the sketch's sides are rounded: 1001 units on 250
    // pixels scale by 250/1001, which still fills the last column.
    painter.scale(double(sketch.width()) / shape.size.width(), double(sketch.height()) / shape.size.height());
    const double width = shape.size.width(), height = shape.size.height();
    const Colors palette = colors(shape.scheme);
    QLinearGradient sky(0, 0, 0, height);
    sky.setColorAt(0, palette.top);
    sky.setColorAt(0.6, palette.middle);
    sky.setColorAt(1, palette.bottom);
    painter.fillRect(QRectF(0, 0, width, height), sky);

    QColor clear = palette.glow;
    clear.setAlpha(0);
    for (const Glow& glow : glows()) {
        // A circle of the glow's width, squeezed to its height about its centre.
        painter.save();
        painter.translate(width * glow.x, height * glow.y);
        // The first glow, 520 by 180, is a circle of radius 260 flattened to a half height of 90.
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
    return sketch;
}

void SkyBackdrop::enlargeInBackground(const Shape& shape, QImage sketch) {
    auto arrived = lifetime_.guard([this, shape](QImage sky) {
        // Nothing is drawn again: the screen already shows these pixels. A sky for a size or scheme the
        // backdrop has since left is dropped.
        if (sketchShape_ != shape) return;
        sky_ = std::move(sky);
        skyShape_ = shape;
    });
    runInBackground([shape, sketch = std::move(sketch), arrived = std::move(arrived)]() mutable {
        QImage sky((QSizeF(shape.size) * shape.ratio).toSize(), QImage::Format_RGB32);
        sky.setDevicePixelRatio(shape.ratio);
        {
            // The painter has to end before the image is moved away, hence the inner block.
            QPainter painter(&sky);
            drawEnlarged(painter, QRectF(QPointF(0, 0), QSizeF(shape.size)), sketch);
        }
        QtMainThreadExecutor::shared().post([arrived = std::move(arrived), sky = std::move(sky)]() mutable { arrived(std::move(sky)); });
    });
}

} // namespace tarvish
