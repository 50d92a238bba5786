#pragma once

#include "Tarvish/DesignSystem/Symbols.h"
#include "Tarvish/DesignSystem/ViewColor.h"

#include <QWidget>

namespace tarvish {

// One symbol at a fixed size, in a colour decided when it is drawn.
class SymbolView final : public QWidget {
public:
    SymbolView(Symbol symbol, ViewColor color, int size = 14, QWidget* parent = nullptr);

    void setSymbol(Symbol symbol, ViewColor color);
    // Heavier weights draw thicker lines; regular until set.
    void setWeight(FontWeight weight);
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Symbol symbol_;
    ViewColor color_;
    int size_;
    FontWeight weight_ = FontWeight::regular;
};

} // namespace tarvish
