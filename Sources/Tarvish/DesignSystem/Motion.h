#pragma once

#include <QEasingCurve>

namespace tarvish {

// The timing curves of the interface's animations.
namespace Motion {

// A cubic Bézier timing curve from (0, 0) to (1, 1) through the two control points.
QEasingCurve cubic(double x1, double y1, double x2, double y2);
QEasingCurve easeIn();
QEasingCurve easeOut();

// Milliseconds of a duration given in seconds.
int milliseconds(double seconds);

} // namespace Motion

} // namespace tarvish
