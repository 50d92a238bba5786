#pragma once

#include <functional>

class QPainter;
class QRect;
class QRectF;

namespace tarvish {

// Large surfaces painted a band of lines at a time, with the same pixels as in one go.
// Qt's raster engine hands every fill of more than about a hundred spans (lines, or pieces of lines) to
// its thread pool in parts and waits for them. For a panel the size of a window, waking the pool's
// threads costs several times the fill itself, and most of all on a virtual machine; a band stays under
// that size and is filled on the painting thread.

// Runs `paint` once for each band of `area`, clipped to it.
void paintInBands(QPainter& painter, const QRect& area, const std::function<void()>& paint);
// A rounded rectangle in the painter's pen and brush: its rounded ends as drawn whole, its straight
// middle as a plain rectangle, which costs far less to outline for each band.
void drawRoundedPanel(QPainter& painter, const QRectF& panel, double radius);

} // namespace tarvish
