/*
 * Paints the small service marks with QPainter, so no image files are needed. icon picks one of
 * three drawings by name: the server rack, a monogram from the table, or a bare ring for an
 * unknown name. All of them work in a 16 by 16 space, and canvas alone deals with the screen's
 * pixel ratio.
 */
#include "Tarvish/Settings/ServiceBadge.h"

#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/Settings/ServiceMarks.h"

#include <QPainter>
#include <QPainterPath>

#include <map>

namespace tarvish::ServiceBadge {

namespace {

// A mark of our own: a disc or a ring around a short monogram.
struct Drawing {
    // One or two characters; the length decides the font size.
    QString monogram;
    QColor fill; // invalid for template marks, which draw a ring in the ink
};

// Built on the first call and shared afterwards. The keys must match the names ServiceMarks gives,
// or the service falls back to the plain ring.
const std::map<std::string, Drawing>& drawings() {
    static const std::map<std::string, Drawing> all{
        {"claude-color", {"C", QColor(0xC8, 0x6A, 0x4A)}},
        {"deepseek-color", {"D", QColor(0x3B, 0x5B, 0xDB)}},
        {"zhipu-color", {"智", QColor(0x24, 0x6B, 0xD6)}},
        {"qwen-color", {"Q", QColor(0x6A, 0x4C, 0xD8)}},
        {"doubao-color", {"豆", QColor(0x16, 0x9C, 0x8C)}},
        {"openrouter", {"R", {}}},
        {"kimi", {"K", {}}},
        {"openai", {"AI", {}}},
    };
    return all;
}

QPixmap canvas(qreal devicePixelRatio) {
    // At a ratio of 2 this is 32 by 32 real pixels, while the drawing code goes on using 0 to 16.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's content is undefined until it is filled.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

void drawRing(QPainter& painter, const QColor& ink) {
    painter.setPen(QPen(ink, 1.4));
    // The pen straddles the outline: 1.7 less half of 1.4 puts the outer edge at 1, leaving a
    // pixel free all round.
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(1.7, 1.7, size - 3.4, size - 3.4));
}

void drawMonogram(QPainter& painter, const Drawing& drawing, const QColor& ink) {
    const bool filled = drawing.fill.isValid();
    if (filled) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(drawing.fill);
        painter.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    } else {
        drawRing(painter, ink);
    }
    // Counts UTF-16 units: "AI" gives 2 and the smaller font, "智" gives 1 and the larger.
    const double letters = drawing.monogram.size();
    painter.setFont(systemFont(letters > 1 ? 7 : 9, FontWeight::bold));
    painter.setPen(filled ? QColor(Qt::white) : ink);
    painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, drawing.monogram);
}

// Three stacked units with a light each: a server of the user's own.
void drawServerRack(QPainter& painter, const QColor& ink) {
    painter.setPen(QPen(ink, 1.2));
    painter.setBrush(Qt::NoBrush);
    for (int unit = 0; unit < 3; ++unit) {
        // The units start at 2, 6.2 and 10.4, and the last ends at 13.8, inside the 16.
        const QRectF box(2.5, 2 + unit * 4.2, size - 5, 3.4);
        painter.drawRoundedRect(box, 1, 1);
        painter.fillRect(QRectF(box.right() - 2.6, box.center().y() - 0.6, 1.2, 1.2), ink);
    }
}

} // namespace

QPixmap icon(const std::string& name, bool isTemplate, const QColor& ink, qreal devicePixelRatio) {
    QPixmap pixmap = canvas(devicePixelRatio);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The rack has no monogram and is not in the table, so it is handled before the lookup.
    if (name == "server.rack") {
        drawServerRack(painter, ink);
        return pixmap;
    }
    const auto found = drawings().find(name);
    if (found == drawings().end()) {
        drawRing(painter, ink);
        return pixmap;
    }
    // A copy, so that dropping the fill below does not alter the shared table.
    Drawing drawing = found->second;
    // Asked for as a template, even a coloured mark takes the ink.
    if (isTemplate) drawing.fill = QColor();
    drawMonogram(painter, drawing, ink);
    return pixmap;
}

QPixmap image(LLMVendor vendor, const QColor& ink, qreal devicePixelRatio) {
    const ServiceMarks::Mark mark = ServiceMarks::of(vendor);
    return icon(mark.name, mark.isTemplate, ink, devicePixelRatio);
}

} // namespace tarvish::ServiceBadge
