#pragma once

#include "Tarvish/Dictation/HotkeyRecorder.h"

#include <QWidget>

class QHBoxLayout;
class QKeyEvent;

namespace tarvish {

// The recorder's row: the key cap (or the prompt while recording), the hint, and the buttons. While it
// records it holds the keyboard, so that every key event reaches it and no other widget.
class HotkeyRecorderView final : public QWidget {
public:
    explicit HotkeyRecorderView(HotkeyRecorder& recorder, QWidget* parent = nullptr);
    ~HotkeyRecorderView() override;

    // Rebuilds the row from the recorder's state.
    void refresh();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void start();
    void stop();
    void key(QKeyEvent* event, bool pressed);

    HotkeyRecorder& recorder_;
    QHBoxLayout* row_;
};

} // namespace tarvish
