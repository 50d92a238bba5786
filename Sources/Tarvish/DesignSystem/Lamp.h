#pragma once

#include "Tarvish/DesignSystem/Local.h"

#include <QWidget>

class QVariantAnimation;

namespace tarvish {

// The status dot of the status-area panel: green when ready, red and pulsing while recording,
// orange when busy or when something needs attention.
class Lamp final : public QWidget {
public:
    enum class Kind { ready, recording, busy, attention };

    explicit Lamp(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return kind_; }
    void setKind(Kind kind);
    // The dot's opacity now.
    double opacity() const;
    bool isBlinking() const { return blink_.get(); }

    QSize sizeHint() const override { return {8, 8}; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    Kind kind_;
    // Turned on, with its pulse, when a recording lamp comes on screen.
    Local<bool> blink_{false};
    Local<bool>::Subscription blinkWatch_;
    QVariantAnimation* pulse_;
};

} // namespace tarvish
