#pragma once

#include <QProxyStyle>

class QScrollBar;

namespace tarvish {

// The desktop's own scroll bar, painted in bands (BandedPaint.h): a page's bar is as tall as the window
// and is painted again each time the page grows, as a history filling in does.
class BandedScrollBarStyle final : public QProxyStyle {
public:
    BandedScrollBarStyle();
    // Gives `bar` this painting; all bars share one style object.
    static void apply(QScrollBar& bar);

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget) const override;
};

} // namespace tarvish
