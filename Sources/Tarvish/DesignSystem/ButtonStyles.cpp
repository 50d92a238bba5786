/*
 * Gives push buttons two looks through proxy styles that override one step each and leave the rest
 * to the base style. The filled look paints its own bevel and recolours the label; the bordered
 * look only changes the size and the font. Each apply keeps a static pointer to its style and
 * passes it to sharedStyle, as a widget does not own the style set on it.
 */
#include "Tarvish/DesignSystem/ButtonStyles.h"

#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/SharedStyle.h"

#include <QAbstractButton>
#include <QPainter>
#include <QStyleOptionButton>

namespace tarvish {

GlowButtonStyle::GlowButtonStyle() : QProxyStyle() {}

void GlowButtonStyle::apply(QAbstractButton& button) {
    static QPointer<GlowButtonStyle> style;
    button.setStyle(&sharedStyle(style));
    // Without hover tracking the button would not be repainted as the mouse enters and leaves, and
    // the lighter fill below would not follow it.
    button.setAttribute(Qt::WA_Hover);
}

void GlowButtonStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const {
    const auto* buttonOption = qstyleoption_cast<const QStyleOptionButton*>(option);
    // The cast gives null for any other kind of option, so this test also guards the dereference
    // further down.
    if (!buttonOption || (element != CE_PushButtonBevel && element != CE_PushButtonLabel)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    const bool enabled = option->state & State_Enabled;
    if (element == CE_PushButtonBevel) {
        QColor fill = DS::accent().resolved();
        // The order matters: a pressed button normally has the mouse over it as well, so the
        // pressed state is tested before the hover, and disabled comes before both.
        if (!enabled) fill = withOpacity(fill, 0.4);
        else if (option->state & State_Sunken) fill = fill.darker(120);
        else if (option->state & State_MouseOver) fill = fill.lighter(108);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        const QRectF bevel = QRectF(option->rect).adjusted(1, 1, -1, -1);
        painter->drawRoundedRect(bevel, 6, 6);
        painter->restore();
        return;
    }
    // The label in the highlight's text colour, on the accent fill.
    QStyleOptionButton label = *buttonOption;
    // The option is const, so the label is drawn from a copy whose ButtonText carries the colour;
    // the base style still lays out text and icon.
    const QColor text = option->palette.color(QPalette::HighlightedText);
    label.palette.setColor(QPalette::ButtonText, enabled ? text : withOpacity(text, 0.7));
    QProxyStyle::drawControl(element, &label, painter, widget);
}

GhostButtonStyle::GhostButtonStyle() : QProxyStyle() {}

void GhostButtonStyle::apply(QAbstractButton& button) {
    static QPointer<GhostButtonStyle> style;
    button.setStyle(&sharedStyle(style));
    button.setFont(systemFont(12));
}

QSize GhostButtonStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                                         const QWidget* widget) const {
    QSize size = QProxyStyle::sizeFromContents(type, option, contents, widget);
    // The small control size: no taller than its label needs, with a little room left and right.
    if (type == CT_PushButton) size = {std::max(contents.width() + 16, 40), contents.height() + 4};
    return size;
}

} // namespace tarvish
