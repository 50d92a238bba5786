#pragma once

#include "Tarvish/DesignSystem/Symbols.h"
#include "Tarvish/DesignSystem/ViewColor.h"
#include "Tarvish/Onboarding/GlassPanel.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;
class QVariantAnimation;

namespace tarvish {

class ToneLabel;

// The building blocks of the wizard's steps. They own no data: they show the texts they are given,
// already localised, and act only through the actions handed to them.
namespace OnboardingBlocks {

// A step's heading: the title at 18 semibold over the subtitle, which wraps and is never cut.
QWidget* stepTitle(const QString& title, const QString& subtitle);
// A step's card: `content` inset 16 on every side, the full width, on a glass panel of radius 18.
GlassPanel* card(QWidget* content);
// A card around a column of `widgets` with `spacing` between them.
GlassPanel* card(std::initializer_list<QWidget*> widgets, int spacing);
// A symbol beside a text of `size`, both in `color`; `label` gets the text for later changes.
QWidget* notice(Symbol symbol, ViewColor color, const QString& text, double size, ToneLabel** label = nullptr);

} // namespace OnboardingBlocks

// One permission: its symbol, title and detail, and either the green "已开启" or a button to grant it.
class PermissionCard final : public GlassPanel {
    Q_OBJECT
public:
    PermissionCard(Symbol icon, const QString& title, const QString& detail, bool granted,
                   std::function<void()> action, QWidget* parent = nullptr);

    void setGranted(bool granted);
    bool granted() const { return granted_; }
    QPushButton* button() const { return button_; }

private:
    bool granted_;
    QWidget* badge_;
    QPushButton* button_;
};

// The large key cap of the hotkey step: it sinks in and glows while the key is held, and springs
// back on release.
class BigKeycap final : public QWidget {
    Q_OBJECT
public:
    explicit BigKeycap(const QString& label, bool pressed = false, QWidget* parent = nullptr);

    void setLabel(const QString& label);
    void setPressed(bool pressed);
    bool pressed() const { return pressed_; }
    const QString& label() const { return label_; }
    QSize sizeHint() const override { return {112, 112}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString label_;
    bool pressed_;
    double depth_; // 0 at rest, 1 held down; overshoots a little while springing
    QVariantAnimation* spring_;
};

// A row that leads on: symbol, title and detail, and a chevron. A click anywhere on it runs `action`.
class DictionaryStartRow final : public QAbstractButton {
    Q_OBJECT
public:
    DictionaryStartRow(Symbol icon, const QString& title, const QString& detail, std::function<void()> action,
                       QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_;
};

// A thin rule between the rows of a card.
QWidget* cardDivider();

} // namespace tarvish
