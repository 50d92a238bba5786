/*
 * Gives scroll bars a proxy style that hands their drawing to paintInBands and leaves other
 * complex controls to the base style.
 */
#include "Tarvish/DesignSystem/ScrollBarStyle.h"

#include "Tarvish/DesignSystem/BandedPaint.h"
#include "Tarvish/DesignSystem/SharedStyle.h"

#include <QScrollBar>
#include <QStyleOptionComplex>

namespace tarvish {

BandedScrollBarStyle::BandedScrollBarStyle() : QProxyStyle() {}

void BandedScrollBarStyle::apply(QScrollBar& bar) {
    // Static, so each call passes the same pointer; a QPointer turns null if the style is
    // destroyed.
    static QPointer<BandedScrollBarStyle> style;
    bar.setStyle(&sharedStyle(style));
}

void BandedScrollBarStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                              QPainter* painter, const QWidget* widget) const {
    if (control != CC_ScrollBar) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    // The base call is qualified, since an unqualified one would re-enter this override.
    paintInBands(*painter, option->rect, [&] { QProxyStyle::drawComplexControl(control, option, painter, widget); });
}

} // namespace tarvish
