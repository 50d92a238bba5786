#include "Tarvish/DesignSystem/BandedPaint.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace tarvish {

namespace {

// A plain fill gives one span a line; an antialiased outline up to three (its two edge pixels and the
// run between them). Both bands stay below the engine's threshold of 96 spans.
constexpr int filledBand = 90;
constexpr int outlinedBand = 30;
// Wider than any window, and far from the limits of the engine's integer coordinates.
constexpr int everywhere = 1 << 20;

// Runs `paint` clipped to the lines from `top` up to `bottom`, within whatever clip the painter has.
void inLines(QPainter& painter, int top, int bottom, const std::function<void()>& paint) {
    if (bottom <= top) return;
    painter.save();
    painter.setClipRect(QRect(-everywhere, top, 2 * everywhere, bottom - top), Qt::IntersectClip);
    paint();
    painter.restore();
}

} // namespace

void paintInBands(QPainter& painter, const QRect& area, const std::function<void()>& paint) {
    for (int line = area.top(); line <= area.bottom(); line += filledBand)
        inLines(painter, line, std::min(line + filledBand, area.bottom() + 1), paint);
}

void drawRoundedPanel(QPainter& painter, const QRectF& panel, double radius) {
    // Every line the outline's pen can touch, with a line to spare on either side.
    const int top = static_cast<int>(std::floor(panel.top())) - 1;
    const int bottom = static_cast<int>(std::ceil(panel.bottom())) + 2;
    const int straightTop = static_cast<int>(std::ceil(panel.top() + radius)) + 1;
    const int straightBottom = static_cast<int>(std::floor(panel.bottom() - radius)) - 1;
    const auto whole = [&] { painter.drawRoundedRect(panel, radius, radius); };
    if (straightBottom - straightTop < outlinedBand) {
        whole();
        return;
    }
    inLines(painter, top, straightTop, whole);
    inLines(painter, straightBottom, bottom, whole);
    // Between the rounded ends the outline is two straight sides: a rectangle reaching past the band
    // draws them, and its own top and bottom edges fall outside the clip. As a path it is filled by the
    // same rasterizer as the rounded one (a rectangle drawn as such rounds its fractional edges apart).
    QPainterPath straight;
    straight.addRect(QRectF(panel.left(), top - 2, panel.width(), bottom - top + 4));
    for (int line = straightTop; line < straightBottom; line += outlinedBand)
        inLines(painter, line, std::min(line + outlinedBand, straightBottom), [&] { painter.drawPath(straight); });
}

} // namespace tarvish
