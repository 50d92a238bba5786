/*
 * Paints a microphone on a 16-unit grid, once for each of six pixel sizes, in one fixed dark grey
 * whatever the desktop's scheme.
 */
#include "Tarvish/StatusIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace tarvish {

namespace {

QPixmap drawMicrophone(int size, const QColor& color) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal unit = size / 16.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The corner radius is half the width of 5, which rounds both ends into half circles.
    painter.drawRoundedRect(QRectF(5.5 * unit, 1 * unit, 5 * unit, 9 * unit), 2.5 * unit, 2.5 * unit);
    QPen pen(color, 1.4 * unit, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPainterPath cradle;
    cradle.moveTo(3.5 * unit, 7.5 * unit);
    // The curve's lowest point is at y = 11.625, halfway along, so the stem starting at 12 with a
    // round cap of 0.7 joins it without a gap.
    cradle.cubicTo(3.5 * unit, 13 * unit, 12.5 * unit, 13 * unit, 12.5 * unit, 7.5 * unit);
    painter.drawPath(cradle);
    painter.drawLine(QPointF(8 * unit, 12 * unit), QPointF(8 * unit, 14.8 * unit));
    painter.drawLine(QPointF(5.5 * unit, 14.8 * unit), QPointF(10.5 * unit, 14.8 * unit));
    return pixmap;
}

} // namespace

QIcon statusIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) icon.addPixmap(drawMicrophone(size, QColor(0x3a, 0x3f, 0x47)));
    return icon;
}

} // namespace tarvish
