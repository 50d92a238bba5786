#pragma once

#include "Tarvish/DesignSystem/Local.h"

#include <QAbstractButton>
#include <QLabel>
#include <QString>
#include <QWidget>

class QGraphicsOpacityEffect;
class QVariantAnimation;

namespace tarvish {

// A question-mark button that opens and closes an explanation. It shares its open state with the
// view that owns it.
class HelpButton final : public QAbstractButton {
public:
    explicit HelpButton(Local<bool>& shown, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Local<bool>& shown_;
    Local<bool>::Subscription shownWatch_;
    // How far the symbol has turned from closed to open, for the short cross-fade.
    QVariantAnimation* change_;
};

// An explanation under a heading: wraps to as many lines as it needs, selectable, and fades in and
// out as it is opened and closed.
class HelpText final : public QLabel {
public:
    explicit HelpText(const QString& text, QWidget* parent = nullptr);

    void fadeIn();
    void fadeOut();

private:
    void useSchemeColor();
    void fadeTo(double opacity);

    QGraphicsOpacityEffect* opacity_;
    QVariantAnimation* fade_;
};

// The heading of a settings section that carries an explanation. It starts closed, and opens and
// closes only through its own button.
class HelpHeader final : public QWidget {
public:
    HelpHeader(const QString& title, const QString& help, QWidget* parent = nullptr);

    bool isOpen() const { return shown_.get(); }
    HelpButton& button() { return *button_; }
    HelpText& text() { return *text_; }

private:
    Local<bool> shown_{false};
    Local<bool>::Subscription shownWatch_;
    HelpButton* button_;
    HelpText* text_;
};

} // namespace tarvish
