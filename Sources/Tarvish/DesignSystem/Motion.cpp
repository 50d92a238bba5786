/*
 * Builds Bézier easing curves and converts durations for Qt's animations.
 */
#include "Tarvish/DesignSystem/Motion.h"

#include <QPointF>

#include <cmath>

namespace tarvish::Motion {

QEasingCurve cubic(double x1, double y1, double x2, double y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

QEasingCurve easeIn() { return cubic(0.42, 0, 1, 1); }

QEasingCurve easeOut() { return cubic(0, 0, 0.58, 1); }

// Rounds to the nearest millisecond instead of cutting off: 0.0196 s gives 20, not 19.
int milliseconds(double seconds) { return static_cast<int>(std::lround(seconds * 1000)); }

} // namespace tarvish::Motion
