/*
 * Paints one symbol through drawSymbol in a square of fixed size. The setters store their value
 * and ask for a repaint, and the colour is resolved inside the paint, so a redraw is enough to
 * follow a change of scheme.
 */
#include "Tarvish/DesignSystem/SymbolView.h"

#include "Tarvish/DesignSystem/Appearance.h"

#include <QPainter>

namespace tarvish {

SymbolView::SymbolView(Symbol symbol, ViewColor color, int size, QWidget* parent)
    : QWidget(parent), symbol_(symbol), color_(std::move(color)), size_(size) {
    setFixedSize(size, size);
    redrawOnAppearanceChange(*this);
}

void SymbolView::setSymbol(Symbol symbol, ViewColor color) {
    symbol_ = symbol;
    color_ = std::move(color);
    update();
}

void SymbolView::setWeight(FontWeight weight) {
    weight_ = weight;
    update();
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawSymbol(painter, symbol_, QRectF(0, 0, size_, size_), color_.resolved(), weight_);
}

} // namespace tarvish
