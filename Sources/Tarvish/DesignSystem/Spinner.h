#pragma once

#include <QWidget>

class QTimer;

namespace tarvish {

// A small indeterminate progress indicator: an arc that turns while the spinner is shown.
class Spinner final : public QWidget {
public:
    explicit Spinner(QWidget* parent = nullptr, int size = 14);
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int size_;
    int angle_ = 0;
    QTimer* turn_;
};

} // namespace tarvish
