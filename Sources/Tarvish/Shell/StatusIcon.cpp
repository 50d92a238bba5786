/*
 * Paints the status-area icon from vector shapes. statusIcon asks render for one pixmap at each of
 * six heights, and render scales drawGlyph's 16-unit grid to that height, adding the dot when a
 * result is pending. Nothing is cached: a change of glyph, colour or dot scale means another call,
 * and statusInk likewise reads the desktop's scheme anew.
 */
#include "Tarvish/Shell/StatusIcon.h"

#include "Tarvish/DesignSystem/Appearance.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>

namespace tarvish {

namespace {

// Draws the glyph into a 16-unit square at `origin`, `unit` pixels per unit.
void drawGlyph(QPainter& painter, StatusGlyph glyph, QPointF origin, qreal unit, const QColor& color) {
    const auto at = [&](qreal x, qreal y) { return origin + QPointF(x * unit, y * unit); };
    painter.setBrush(Qt::NoBrush);
    switch (glyph) {
    case StatusGlyph::waveform: {
        painter.setPen(QPen(color, 1.6 * unit, Qt::SolidLine, Qt::RoundCap));
        const qreal heights[] = {3, 7, 11, 6, 9, 4};
        for (int bar = 0; bar < 6; ++bar) {
            // The bars stand at x = 2.5 to 13.5 and are centred on y = 8; the tallest, 11 units,
            // runs from 2.5 to 13.5. The round caps add 0.8 at either end, still inside the
            // square.
            const qreal x = 2.5 + bar * 2.2;
            painter.drawLine(at(x, 8 - heights[bar] / 2), at(x, 8 + heights[bar] / 2));
        }
        return;
    }
    case StatusGlyph::record:
        painter.setPen(QPen(color, 1.3 * unit));
        painter.drawEllipse(QRectF(at(1.5, 1.5), QSizeF(13 * unit, 13 * unit)));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QRectF(at(4.5, 4.5), QSizeF(7 * unit, 7 * unit)));
        return;
    case StatusGlyph::ellipsis:
    case StatusGlyph::ellipsisCircle:
    case StatusGlyph::ellipsisCircleFill: {
        const bool filled = glyph == StatusGlyph::ellipsisCircleFill;
        if (glyph != StatusGlyph::ellipsis) {
            painter.setPen(filled ? Qt::NoPen : QPen(color, 1.3 * unit));
            painter.setBrush(filled ? QBrush(color) : QBrush());
            painter.drawEllipse(QRectF(at(1, 1), QSizeF(14 * unit, 14 * unit)));
        }
        painter.setPen(Qt::NoPen);
        QColor dots = color;
        // Dots in the circle's own colour would vanish on the filled disc, so they take the
        // opposite: the dark ink (38, 38, 38) has lightness 38 and gets white dots, the light ink
        // (236) black ones.
        if (filled) dots = color.lightness() > 128 ? QColor(Qt::black) : QColor(Qt::white);
        painter.setBrush(dots);
        for (qreal x : {4.5, 8.0, 11.5}) painter.drawEllipse(at(x, 8), 1.2 * unit, 1.2 * unit);
        return;
    }
    }
}

QPixmap render(StatusGlyph glyph, const QColor& color, bool pending, double dotScale, int height) {
    // The waiting-result image is 22 by 16: the glyph at (1, 1) in 16 by 14, the dot in the top right.
    const qreal unit = height / 16.0;
    // At height 24 a unit is 1.5 pixels, so the image is 24 wide, or 33 with the dot.
    QPixmap pixmap(QSize(qRound((pending ? 22 : 16) * unit), height));
    // A new pixmap's content is undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!pending) {
        drawGlyph(painter, glyph, {0, 0}, unit, color);
        return pixmap;
    }
    drawGlyph(painter, glyph, {1 * unit, 1 * unit}, unit * 14 / 16, color);
    painter.setPen(Qt::NoPen);
    painter.setBrush(pendingDotColor);
    // The dot grows around its centre at (18, 4). At scale 1.35 it is 8.1 units across and reaches
    // the top and right edges of the image, so a larger scale would be cut off.
    const qreal dot = 6 * unit * dotScale;
    painter.drawEllipse(QRectF(18 * unit - dot / 2, 4 * unit - dot / 2, dot, dot));
    return pixmap;
}

} // namespace

QColor statusInk() {
    return Appearance::shared().desktopScheme() == ColorScheme::dark ? QColor(236, 236, 236) : QColor(38, 38, 38);
}

QIcon statusIcon(StatusGlyph glyph, const QColor& color, bool pending, double dotScale) {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(render(glyph, color, pending, dotScale, size));
    return icon;
}

} // namespace tarvish
