#pragma once

#include "Tarvish/DesignSystem/ViewColor.h"

#include <QString>
#include <QWidget>

namespace tarvish {

// Small texts of the interface. Each shows its text as given: the caller localises it.

// A caption in a colour of the caller's choice.
class SpecLabel final : public QWidget {
public:
    SpecLabel(QString text, ViewColor color, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    ViewColor color_;
};

// A key as it is printed on a keyboard, for showing shortcuts.
class Keycap final : public QWidget {
public:
    // `glow` is accepted from callers that light up a pressed key; the cap looks the same either way.
    explicit Keycap(QString label, bool glow = false, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    bool glow() const { return glow_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    bool glow_;
};

// A short coloured tag on a tinted capsule.
class Badge final : public QWidget {
public:
    Badge(QString text, ViewColor color, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    ViewColor color_;
};

} // namespace tarvish
