/*
 * Defines the colour tokens as functions that return references to shared ViewColor objects. A
 * token holds a rule instead of a fixed colour: dyn stores a light and a dark variant and picks
 * one when the token is resolved for a scheme. Views can therefore keep a token across a scheme
 * change and only need to draw again. The accent is the exception, as it reads the application's
 * palette in place of a stored pair.
 */
#include "Tarvish/DesignSystem/DS.h"

#include <QGuiApplication>
#include <QPalette>

namespace tarvish {

namespace DS {

namespace {

// A global built during static initialisation: tokens derived from it are to be asked for only
// after that, since they copy its value on first use and keep it.
const QColor navy = QColor::fromRgbF(12 / 255.0f, 27 / 255.0f, 51 / 255.0f);

QColor navyAt(double alpha) { return withOpacity(navy, alpha); }
QColor whiteAt(double alpha) { return withOpacity(Qt::white, alpha); }

} // namespace

ViewColor dyn(QColor light, QColor dark) {
    // Both colours are captured by value, so the token does not depend on the caller's objects.
    return ViewColor([light, dark](ColorScheme scheme) { return scheme == ColorScheme::dark ? dark : light; });
}

// Each token is made once, on first use, and shared from then on.
const ViewColor& ink() {
    static const ViewColor color = dyn(navy, Qt::white);
    return color;
}
const ViewColor& ink2() {
    static const ViewColor color = dyn(navyAt(0.72), whiteAt(0.75));
    return color;
}
const ViewColor& ink3() {
    static const ViewColor color = dyn(navyAt(0.5), whiteAt(0.55));
    return color;
}
const ViewColor& cardFill() {
    static const ViewColor color = dyn(whiteAt(0.38), whiteAt(0.1));
    return color;
}
const ViewColor& cardBorder() {
    static const ViewColor color = dyn(whiteAt(0.7), whiteAt(0.22));
    return color;
}
const ViewColor& cardLine() {
    static const ViewColor color = dyn(navyAt(0.08), whiteAt(0.14));
    return color;
}
// The same object as cardLine, not a copy: a change to that token changes the separators too.
const ViewColor& line() { return cardLine(); }
const ViewColor& sideFill() {
    static const ViewColor color = dyn(whiteAt(0.22), whiteAt(0.06));
    return color;
}
const ViewColor& sideLine() {
    static const ViewColor color = dyn(whiteAt(0.55), whiteAt(0.12));
    return color;
}
const ViewColor& navOn() {
    static const ViewColor color = dyn(whiteAt(0.5), whiteAt(0.16));
    return color;
}
const ViewColor& panel() {
    static const ViewColor color = dyn(whiteAt(0.45), whiteAt(0.1));
    return color;
}

// Linux desktops name no red, green or orange of their own, so the status colours carry their own
// light and dark variants: deeper on light backgrounds, brighter on dark ones.
const ViewColor& rec() {
    static const ViewColor color = dyn(QColor(228, 52, 52), QColor(255, 88, 82));
    return color;
}
const ViewColor& ok() {
    static const ViewColor color = dyn(QColor(38, 176, 80), QColor(64, 206, 104));
    return color;
}
const ViewColor& warn() {
    static const ViewColor color = dyn(QColor(240, 138, 0), QColor(255, 163, 38));
    return color;
}
const ViewColor& accent() {
    // The scheme is ignored because the highlight is looked up at each resolve, so a new highlight
    // shows at the next drawing. Without a GUI application there is no palette to ask, and a fixed
    // blue stands in.
    static const ViewColor color([](ColorScheme) {
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                   ? QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight)
                   : QColor(48, 128, 232);
    });
    return color;
}

} // namespace DS

namespace Foreground {

const ViewColor& primary() {
    // The fourth number is an alpha out of 255: 217 is about 85 percent. The text is translucent
    // black or white, so it takes on some of the surface beneath.
    static const ViewColor color = DS::dyn(QColor(0, 0, 0, 217), QColor(255, 255, 255, 217));
    return color;
}
const ViewColor& secondary() {
    static const ViewColor color = DS::dyn(QColor(0, 0, 0, 128), QColor(255, 255, 255, 140));
    return color;
}
const ViewColor& tertiary() {
    static const ViewColor color = DS::dyn(QColor(0, 0, 0, 66), QColor(255, 255, 255, 64));
    return color;
}

} // namespace Foreground

} // namespace tarvish
