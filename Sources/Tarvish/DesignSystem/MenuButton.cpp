#include "Tarvish/DesignSystem/MenuButton.h"

#include <QStyle>

namespace tarvish {

MenuButton::MenuButton(const QString& text, QWidget* parent) : QToolButton(parent) {
    setText(text);
    setPopupMode(QToolButton::InstantPopup);
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}

// The text stays centred: the arrow's room is added on both sides.
QSize MenuButton::sizeHint() const {
    const int arrow = style()->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, this);
    return QToolButton::sizeHint() + QSize(2 * (arrow + 2), 0);
}

} // namespace tarvish
