#pragma once

#include <QProxyStyle>

class QAbstractButton;

namespace tarvish {

// The two button looks of the application, applied to a button by its owner. They only draw: the
// button keeps its text, its action and its place in a dialog's button box.

// The primary action: a button filled with the accent colour.
class GlowButtonStyle final : public QProxyStyle {
public:
    GlowButtonStyle();
    // Gives `button` this look; all buttons share one style object.
    static void apply(QAbstractButton& button);

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
};

// A secondary action: the desktop's ordinary bordered button, small, with a 12-pixel label.
class GhostButtonStyle final : public QProxyStyle {
public:
    GhostButtonStyle();
    // Gives `button` this look; all buttons share one style object.
    static void apply(QAbstractButton& button);

    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& contents,
                           const QWidget* widget) const override;
};

} // namespace tarvish
