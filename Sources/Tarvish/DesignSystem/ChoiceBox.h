#pragma once

#include <QComboBox>
#include <QWheelEvent>

#include <utility>

namespace tarvish {

// A control that takes the mouse wheel only once the user has focused it, by click or keyboard; until
// then the wheel scrolls the page under it, so that scrolling a page never changes a setting.
template <typename Control>
class FocusedWheel : public Control {
public:
    template <typename... Arguments>
    explicit FocusedWheel(Arguments&&... arguments) : Control(std::forward<Arguments>(arguments)...) {
        // The desktop's wheel focus would let the wheel focus the control on its way past.
        this->setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void wheelEvent(QWheelEvent* event) override {
        if (this->hasFocus()) Control::wheelEvent(event);
        else event->ignore();
    }
};

// The choice box of every page.
using ChoiceBox = FocusedWheel<QComboBox>;

} // namespace tarvish
