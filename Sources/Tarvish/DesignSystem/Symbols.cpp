/*
 * Draws each symbol as vector shapes in a unit square that drawSymbol maps onto the caller's box,
 * so coordinates and line widths are shares of the symbol's size. The helpers build paths shared
 * between symbols, and the switch in drawSymbol strokes or fills them. Filled symbols carry their
 * mark in one of two ways: painted in white on top, or cut out through a temporary image so the
 * background shows. The painter's state is saved before the switch and restored after it.
 */
#include "Tarvish/DesignSystem/Symbols.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>

#include <cmath>
#include <functional>

namespace tarvish {

namespace {

// Line widths as shares of the symbol's size.
double strokeShare(FontWeight weight) {
    switch (weight) {
    case FontWeight::regular: return 0.08;
    case FontWeight::medium: return 0.09;
    case FontWeight::semibold: return 0.11;
    case FontWeight::bold: return 0.13;
    case FontWeight::heavy: return 0.16;
    }
    // A value outside the cases above draws as regular.
    return 0.08;
}

// Every path is drawn in a unit square and scaled to the box.
QPainterPath questionMark() {
    QPainterPath path;
    // This is the leftmost point of the arc's circle, where 180 degrees lies, so arcTo adds no
    // joining line.
    path.moveTo(0.36, 0.39);
    // A negative sweep runs clockwise: from the left over the top and the right to the lower
    // right, near (0.6, 0.49), from where the curve leads down to the stem's end.
    path.arcTo(QRectF(0.36, 0.25, 0.28, 0.28), 180, -225);
    path.quadTo(0.5, 0.55, 0.5, 0.62);
    return path;
}

QPainterPath sparkle(QPointF center, double radius) {
    QPainterPath path;
    path.moveTo(center.x(), center.y() - radius);
    // With the centre as control point the sides bend inwards, which leaves four sharp points.
    path.quadTo(center, QPointF(center.x() + radius, center.y()));
    path.quadTo(center, QPointF(center.x(), center.y() + radius));
    path.quadTo(center, QPointF(center.x() - radius, center.y()));
    path.quadTo(center, QPointF(center.x(), center.y() - radius));
    return path;
}

// The tick of a checkmark, drawn into `box`.
QPainterPath tick(const QRectF& box) {
    // Maps shares of `box` to coordinates: for a box at 0.16 with side 0.68, the share 0.5 lands
    // at 0.5 and 0.18 at about 0.28.
    auto at = [&](double x, double y) { return QPointF(box.left() + x * box.width(), box.top() + y * box.height()); };
    QPainterPath path;
    path.moveTo(at(0.18, 0.54));
    path.lineTo(at(0.41, 0.76));
    path.lineTo(at(0.83, 0.26));
    return path;
}

QPainterPath microphoneHead() {
    QPainterPath path;
    // The corner radius is half the width, so both ends are half circles.
    path.addRoundedRect(QRectF(0.36, 0.08, 0.28, 0.52), 0.14, 0.14);
    return path;
}

QPainterPath microphoneStand() {
    QPainterPath path;
    path.moveTo(0.24, 0.44);
    // The arc begins at (0.24, 0.48), so arcTo first adds a short straight side from 0.44. It then
    // sweeps counter-clockwise through the bottom at 0.74, where the stem starts.
    path.arcTo(QRectF(0.24, 0.22, 0.52, 0.52), 180, 180);
    path.moveTo(0.5, 0.74);
    path.lineTo(0.5, 0.9);
    path.moveTo(0.34, 0.9);
    path.lineTo(0.66, 0.9);
    return path;
}

// A mark cut out of a filled shape, so that whatever is behind shows through it.
void drawCutOut(QPainter& painter, const QRectF& box, const QColor& color, const std::function<void(QPainter&)>& shape,
                const std::function<void(QPainter&)>& mark) {
    // Four image pixels per device pixel keep the edges smooth when scaled down: a box 14 wide at
    // ratio 2 gives 112 pixels a side. The lower bound of 1 keeps the image valid for an empty
    // box. Only the width is read, as the box is taken to be square.
    const int side = std::max(1, static_cast<int>(std::ceil(box.width() * painter.device()->devicePixelRatioF() * 4)));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it has to be cleared before drawing.
    image.fill(Qt::transparent);
    QPainter canvas(&image);
    canvas.setRenderHint(QPainter::Antialiasing);
    canvas.scale(side, side);
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(color);
    shape(canvas);
    // From here on drawing removes what is already there in proportion to the mark's alpha; the
    // mark's colour has no effect. The shape must therefore be drawn first.
    canvas.setCompositionMode(QPainter::CompositionMode_DestinationOut);
    mark(canvas);
    canvas.end();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The target is the unit square, not `box`, because drawSymbol has already moved and scaled
    // the painter to the box.
    painter.drawImage(QRectF(0, 0, 1, 1), image);
}

// The line and dot of a question mark, in the cut-out canvas.
void cutMarkWithDot(QPainter& canvas, double width, const QPainterPath& line, QPointF dot, double radius) {
    // Black stands for full alpha here: a translucent pen would leave part of the shape's colour
    // in the mark.
    canvas.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    canvas.drawPath(line);
    canvas.setPen(Qt::NoPen);
    canvas.setBrush(Qt::black);
    canvas.drawEllipse(dot, radius, radius);
}

// A filled shape with a white mark on it.
void drawBadgeShape(QPainter& painter, const QPainterPath& shape, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawPath(shape);
}

QPainterPath octagon() {
    QPainterPath path;
    for (int corner = 0; corner < 8; ++corner) {
        // The offset of 22.5 degrees, half a step, gives flat sides at the top, bottom, left and
        // right; the first corner lies near (0.96, 0.69).
        const double angle = (22.5 + corner * 45) * M_PI / 180;
        const QPointF point(0.5 + 0.5 * std::cos(angle), 0.5 + 0.5 * std::sin(angle));
        corner == 0 ? path.moveTo(point) : path.lineTo(point);
    }
    path.closeSubpath();
    return path;
}

} // namespace

// Cases for outlined symbols set only the pen, so a brush already set on the caller's painter
// would fill their closed shapes. Each case must leave the switch with break, not return, to reach
// the restore at the end.
void drawSymbol(QPainter& painter, Symbol symbol, const QRectF& box, const QColor& color, FontWeight weight) {
    const double stroke = strokeShare(weight);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    // Pen widths scale too: a regular stroke of 0.08 in a box of 14 is 1.12 units wide. A box that
    // is not square would distort the lines.
    painter.scale(box.width(), box.height());
    const QPen line(color, stroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (symbol) {
    case Symbol::questionmarkCircle: {
        painter.setPen(line);
        // A stroke lies half on each side of its path, so the inset of half a stroke puts the
        // ring's outer edge exactly on the box.
        painter.drawEllipse(QRectF(stroke / 2, stroke / 2, 1 - stroke, 1 - stroke));
        painter.drawPath(questionMark());
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // The dot grows with the weight: its radius is 0.052 at regular and 0.104 at heavy.
        painter.drawEllipse(QPointF(0.5, 0.75), stroke * 0.65, stroke * 0.65);
        break;
    }
    case Symbol::questionmarkCircleFill: {
        drawCutOut(
            painter, box, color, [](QPainter& canvas) { canvas.drawEllipse(QRectF(0, 0, 1, 1)); },
            [stroke](QPainter& canvas) { cutMarkWithDot(canvas, stroke * 1.2, questionMark(), QPointF(0.5, 0.75), stroke * 0.75); });
        break;
    }
    case Symbol::xmark:
        painter.setPen(line);
        painter.drawLine(QPointF(0.2, 0.2), QPointF(0.8, 0.8));
        painter.drawLine(QPointF(0.8, 0.2), QPointF(0.2, 0.8));
        break;
    case Symbol::checkmark: {
        painter.setPen(line);
        painter.drawPath(tick(QRectF(0, 0, 1, 1)));
        break;
    }
    case Symbol::wandAndStars:
        painter.setPen(QPen(color, stroke * 1.3, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0.14, 0.86), QPointF(0.6, 0.4));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(sparkle(QPointF(0.76, 0.24), 0.22));
        painter.drawPath(sparkle(QPointF(0.36, 0.16), 0.11));
        painter.drawPath(sparkle(QPointF(0.86, 0.62), 0.11));
        break;
    case Symbol::mic:
        painter.setPen(line);
        painter.drawPath(microphoneHead());
        painter.drawPath(microphoneStand());
        break;
    case Symbol::micFill:
        painter.setPen(line);
        painter.setBrush(color);
        painter.drawPath(microphoneHead());
        // Filling treats an open path as closed, so with the brush still set the stand's arc would
        // become a solid bowl.
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(microphoneStand());
        break;
    case Symbol::waveform: {
        painter.setPen(QPen(color, stroke * 1.2, Qt::SolidLine, Qt::RoundCap));
        const double heights[] = {0.2, 0.45, 0.7, 0.4, 0.6, 0.25};
        for (int i = 0; i < 6; ++i) {
            // The six bars run from 0.12 to 0.88, leaving equal margins, and each is centred on
            // the middle line: a height of 0.7 spans 0.15 to 0.85.
            const double x = 0.12 + i * 0.152;
            painter.drawLine(QPointF(x, 0.5 - heights[i] / 2), QPointF(x, 0.5 + heights[i] / 2));
        }
        break;
    }
    case Symbol::chevronDown:
        painter.setPen(line);
        painter.drawPolyline(QPolygonF({QPointF(0.22, 0.38), QPointF(0.5, 0.66), QPointF(0.78, 0.38)}));
        break;
    case Symbol::chevronUpChevronDown:
        painter.setPen(line);
        painter.drawPolyline(QPolygonF({QPointF(0.3, 0.36), QPointF(0.5, 0.16), QPointF(0.7, 0.36)}));
        painter.drawPolyline(QPolygonF({QPointF(0.3, 0.64), QPointF(0.5, 0.84), QPointF(0.7, 0.64)}));
        break;
    case Symbol::arrowClockwise: {
        painter.setPen(line);
        // Starts at 70 degrees and runs 300 degrees clockwise to 130, which leaves a gap of 60
        // degrees at the top left.
        painter.drawArc(QRectF(0.16, 0.16, 0.68, 0.68), 70 * 16, -300 * 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // The arrowhead covers the arc's end at 70 degrees, near (0.62, 0.18), and points right,
        // the clockwise direction there.
        painter.drawPolygon(QPolygonF({QPointF(0.5, 0.02), QPointF(0.74, 0.17), QPointF(0.5, 0.32)}));
        break;
    }
    case Symbol::magnifyingGlass:
        painter.setPen(line);
        painter.drawEllipse(QRectF(0.14, 0.14, 0.52, 0.52));
        // The handle starts on the lens's rim: centre 0.4 plus 0.26 times cos 45 degrees is about
        // 0.58.
        painter.drawLine(QPointF(0.59, 0.59), QPointF(0.86, 0.86));
        break;
    case Symbol::checkmarkCircleFill: {
        QPainterPath disc;
        disc.addEllipse(QRectF(0, 0, 1, 1));
        drawBadgeShape(painter, disc, color);
        // This mark is painted white rather than cut out, so it looks the same whatever lies
        // behind the symbol.
        painter.setPen(QPen(Qt::white, stroke * 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(tick(QRectF(0.16, 0.16, 0.68, 0.68)));
        break;
    }
    case Symbol::exclamationTriangleFill: {
        QPainterPath triangle;
        triangle.moveTo(0.5, 0.06);
        triangle.lineTo(0.97, 0.9);
        triangle.lineTo(0.03, 0.9);
        triangle.closeSubpath();
        drawBadgeShape(painter, triangle, color);
        painter.setPen(QPen(Qt::white, stroke * 1.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0.5, 0.36), QPointF(0.5, 0.6));
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(0.5, 0.74), stroke * 0.7, stroke * 0.7);
        break;
    }
    case Symbol::xmarkOctagonFill:
        drawBadgeShape(painter, octagon(), color);
        painter.setPen(QPen(Qt::white, stroke * 1.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(0.34, 0.34), QPointF(0.66, 0.66));
        painter.drawLine(QPointF(0.66, 0.34), QPointF(0.34, 0.66));
        break;
    case Symbol::accessibility:
        painter.setPen(line);
        painter.drawEllipse(QRectF(stroke / 2, stroke / 2, 1 - stroke, 1 - stroke));
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // Drawn without a pen, the head keeps its radius of 0.075 at every weight.
        painter.drawEllipse(QPointF(0.5, 0.27), 0.075, 0.075);
        painter.setPen(line);
        painter.drawLine(QPointF(0.27, 0.42), QPointF(0.73, 0.42));
        painter.drawLine(QPointF(0.5, 0.42), QPointF(0.5, 0.6));
        painter.drawPolyline(QPolygonF({QPointF(0.36, 0.8), QPointF(0.5, 0.6), QPointF(0.64, 0.8)}));
        break;
    case Symbol::globe:
        painter.setPen(line);
        painter.drawEllipse(QRectF(0.08, 0.08, 0.84, 0.84));
        // An ellipse of the same height but less than half the width serves as the curved
        // meridians.
        painter.drawEllipse(QRectF(0.3, 0.08, 0.4, 0.84));
        painter.drawLine(QPointF(0.08, 0.5), QPointF(0.92, 0.5));
        painter.drawLine(QPointF(0.5, 0.08), QPointF(0.5, 0.92));
        break;
    case Symbol::folder: {
        painter.setPen(line);
        QPainterPath path;
        path.moveTo(0.08, 0.26);
        path.lineTo(0.38, 0.26);
        path.lineTo(0.46, 0.34);
        path.lineTo(0.92, 0.34);
        path.lineTo(0.92, 0.82);
        path.lineTo(0.08, 0.82);
        path.closeSubpath();
        painter.drawPath(path);
        break;
    }
    case Symbol::arrowDownDoc: {
        painter.setPen(line);
        QPainterPath page;
        page.moveTo(0.2, 0.08);
        page.lineTo(0.6, 0.08);
        page.lineTo(0.8, 0.28);
        page.lineTo(0.8, 0.92);
        page.lineTo(0.2, 0.92);
        page.closeSubpath();
        painter.drawPath(page);
        painter.drawLine(QPointF(0.5, 0.36), QPointF(0.5, 0.74));
        painter.drawPolyline(QPolygonF({QPointF(0.36, 0.6), QPointF(0.5, 0.74), QPointF(0.64, 0.6)}));
        break;
    }
    case Symbol::pencil: {
        painter.setPen(line);
        QPainterPath body;
        body.moveTo(0.66, 0.12);
        body.lineTo(0.88, 0.34);
        body.lineTo(0.36, 0.86);
        body.lineTo(0.12, 0.88);
        body.lineTo(0.14, 0.64);
        body.closeSubpath();
        painter.drawPath(body);
        // Runs parallel to the pencil's top edge, shifted by 0.1 left and 0.1 down, to set off the
        // end.
        painter.drawLine(QPointF(0.56, 0.22), QPointF(0.78, 0.44));
        break;
    }
    case Symbol::arrowDownCircle:
        painter.setPen(line);
        painter.drawEllipse(QRectF(stroke / 2, stroke / 2, 1 - stroke, 1 - stroke));
        painter.drawLine(QPointF(0.5, 0.26), QPointF(0.5, 0.72));
        painter.drawPolyline(QPolygonF({QPointF(0.32, 0.55), QPointF(0.5, 0.73), QPointF(0.68, 0.55)}));
        break;
    case Symbol::clock:
        painter.setPen(line);
        painter.drawEllipse(QRectF(stroke / 2, stroke / 2, 1 - stroke, 1 - stroke));
        // One polyline for both hands gives them a rounded joint at the centre.
        painter.drawPolyline(QPolygonF({QPointF(0.5, 0.24), QPointF(0.5, 0.5), QPointF(0.68, 0.62)}));
        break;
    case Symbol::chevronRight:
        painter.setPen(line);
        painter.drawPolyline(QPolygonF({QPointF(0.38, 0.22), QPointF(0.66, 0.5), QPointF(0.38, 0.78)}));
        break;
    case Symbol::checkmarkSealFill: {
        QPainterPath seal;
        for (int point = 0; point < 24; ++point) {
            const double angle = point * M_PI / 12;
            // The 24 points stand 15 degrees apart and alternate between two radii, which gives a
            // rim of twelve teeth.
            const double radius = point % 2 == 0 ? 0.5 : 0.43;
            const QPointF at(0.5 + radius * std::cos(angle), 0.5 + radius * std::sin(angle));
            point == 0 ? seal.moveTo(at) : seal.lineTo(at);
        }
        seal.closeSubpath();
        drawBadgeShape(painter, seal, color);
        painter.setPen(QPen(Qt::white, stroke * 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPath(tick(QRectF(0.2, 0.2, 0.6, 0.6)));
        break;
    }
    case Symbol::sparkles:
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(sparkle(QPointF(0.42, 0.58), 0.34));
        painter.drawPath(sparkle(QPointF(0.8, 0.2), 0.16));
        painter.drawPath(sparkle(QPointF(0.84, 0.78), 0.11));
        break;
    case Symbol::handPointDown: {
        painter.setPen(line);
        painter.drawLine(QPointF(0.5, 0.5), QPointF(0.5, 0.92));
        QPainterPath palm;
        // The palm's lower edge is at 0.52, so the finger drawn from 0.5 meets it without a gap.
        palm.addRoundedRect(QRectF(0.26, 0.08, 0.48, 0.44), 0.16, 0.16);
        painter.drawPath(palm);
        // The two lines divide the palm's width of 0.48 into three folded fingers of 0.16 each.
        painter.drawLine(QPointF(0.42, 0.08), QPointF(0.42, 0.3));
        painter.drawLine(QPointF(0.58, 0.08), QPointF(0.58, 0.3));
        break;
    }
    }
    painter.restore();
}

} // namespace tarvish
