#pragma once

#include "Tarvish/DesignSystem/Symbols.h"

#include <QAbstractButton>

#include <optional>

namespace tarvish {

// The row's small capsule button: a text, optionally after a symbol, filled in the accent while active.
class PillButton final : public QAbstractButton {
public:
    explicit PillButton(QWidget* parent = nullptr);

    void setActive(bool active);
    void setSymbol(std::optional<Symbol> symbol, double size = 8);
    // Draws the text in the monospaced design, for clocks.
    void setMonospaced(bool monospaced);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font() const;

    bool active_ = false;
    bool monospaced_ = false;
    std::optional<Symbol> symbol_;
    double symbolSize_ = 8;
};

// A thumb of the rating pair: filled and dark while its rating is the entry's.
class RateButton final : public QAbstractButton {
public:
    // `up` is the thumbs-up of the pair.
    RateButton(bool up, QWidget* parent = nullptr);

    void setActive(bool active);
    QSize sizeHint() const override { return {24, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool up_;
    bool active_ = false;
};

// An entry of the more-actions menu: symbol and title, the accent under the pointer.
class MoreButton final : public QAbstractButton {
public:
    MoreButton(const QString& title, Symbol symbol, bool destructive, QWidget* parent = nullptr);

    bool hover() const { return hover_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Symbol symbol_;
    bool destructive_;
    bool hover_ = false;
};

// An underlined text in the accent colour that acts like a link; the pointing hand over it.
class LinkButton final : public QAbstractButton {
public:
    explicit LinkButton(const QString& title, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tarvish
