#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace tarvish {

// The product's mark: six rounded bars of a level meter, spanning `box`, in `color`.
void drawBrandBars(QPainter& painter, const QRectF& box, const QColor& color);

// The application's icon: the mark in white on a navy tile, drawn here so that it needs no artwork.
QIcon applicationIcon();

} // namespace tarvish
