#pragma once

#include <QToolButton>

namespace tarvish {

// A button that opens its menu on a click and shows the menu's arrow after its text. The toolkit draws
// that arrow in the button's corner without making room for it, over the text's last letter.
class MenuButton final : public QToolButton {
public:
    MenuButton(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
};

} // namespace tarvish
