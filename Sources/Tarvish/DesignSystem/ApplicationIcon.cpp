/*
 * Paints the bar mark as vector shapes and renders it at four sizes into one icon, so each size is
 * drawn sharp instead of being scaled from another.
 */
#include "Tarvish/DesignSystem/ApplicationIcon.h"

#include "Tarvish/DesignSystem/DS.h"

#include <QPainter>
#include <QPixmap>

#include <array>

namespace tarvish {

void drawBrandBars(QPainter& painter, const QRectF& box, const QColor& color) {
    // Six bars and the five gaps between them, each as wide as a bar, fill the width.
    static constexpr std::array<double, 6> heights{0.25, 0.62, 1.0, 0.5, 0.75, 0.25};
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // Six bars and five gaps make eleven equal parts: in a box 110 wide, w is 10, the bars start
    // at 0, 20 and so on to 100, and the last ends at 110.
    const double w = box.width() / 11.0;
    for (std::size_t i = 0; i < heights.size(); ++i) {
        const double height = box.height() * heights[i];
        painter.drawRoundedRect(
            QRectF(box.left() + 2.0 * static_cast<double>(i) * w, box.top() + (box.height() - height) / 2, w, height),
            w / 2, w / 2);
    }
    painter.restore();
}

QIcon applicationIcon() {
    QIcon icon;
    for (int size : {16, 32, 64, 128}) {
        QPixmap tile(size, size);
        tile.fill(Qt::transparent);
        QPainter painter(&tile);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // Fixed to the light variant: ink is white in the dark scheme, where the white bars would
        // vanish into the tile.
        painter.setBrush(DS::ink().resolved(ColorScheme::light));
        painter.drawRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
        const double inset = size * 0.2;
        drawBrandBars(painter, QRectF(inset, size * 0.3, size - 2 * inset, size * 0.4), Qt::white);
        painter.end();
        icon.addPixmap(tile);
    }
    return icon;
}

} // namespace tarvish
