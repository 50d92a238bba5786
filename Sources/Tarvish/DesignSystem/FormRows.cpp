#include "Tarvish/DesignSystem/FormRows.h"

#include "Tarvish/DesignSystem/Appearance.h"
#include "Tarvish/DesignSystem/ButtonStyles.h"
#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvish {

SymbolView::SymbolView(Symbol symbol, ViewColor color, int size, QWidget* parent)
    : QWidget(parent), symbol_(symbol), color_(std::move(color)) {
    setFixedSize(size, size);
    redrawOnAppearanceChange(*this);
}

void SymbolView::setSymbol(Symbol symbol, ViewColor color) {
    symbol_ = symbol;
    color_ = std::move(color);
    update();
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    drawSymbol(painter, symbol_, QRectF(rect()), color_.resolved());
}

ToneLabel::ToneLabel(const QString& text, ViewColor color, const QFont& font, QWidget* parent)
    : QLabel(text, parent), color_(std::move(color)) {
    setFont(font);
    setWordWrap(true);
    useColor();
    connect(&Appearance::shared(), &Appearance::changed, this, [this] { useColor(); });
}

void ToneLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) useColor();
    QLabel::changeEvent(event);
}

void ToneLabel::useColor() {
    QPalette palette = this->palette();
    const QColor color = color_.resolved();
    if (palette.color(QPalette::WindowText) == color) return;
    palette.setColor(QPalette::WindowText, color);
    setPalette(palette);
}

namespace FormRows {

QWidget* label(const QString& title, const QString& subtitle, QWidget* leading) {
    auto* box = new QWidget;
    auto* lines = new QVBoxLayout(box);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    auto* first = new QHBoxLayout;
    first->setSpacing(8);
    if (leading) first->addWidget(leading);
    first->addWidget(new ToneLabel(title, Foreground::primary(), systemFont(13)), 1);
    lines->addLayout(first);
    if (!subtitle.isEmpty()) lines->addWidget(new ToneLabel(subtitle, Foreground::secondary(), systemFont(11)));
    return box;
}

QWidget* row(QWidget* label, std::initializer_list<QWidget*> controls) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setSpacing(8);
    layout->addWidget(label, 1);
    for (QWidget* control : controls) layout->addWidget(control, 0, Qt::AlignVCenter);
    return box;
}

QAbstractButton* button(const QString& title, bool prominent, bool destructive) {
    auto* made = new QPushButton(title);
    if (prominent)
        GlowButtonStyle::apply(*made);
    else
        GhostButtonStyle::apply(*made);
    if (destructive) {
        QPalette palette = made->palette();
        palette.setColor(QPalette::ButtonText, QColor(0xD7, 0x3A, 0x31));
        made->setPalette(palette);
    }
    return made;
}

QWidget* problem(const QString& text) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(6);
    layout->addWidget(new SymbolView(Symbol::exclamationmarkTriangleFill, DS::warn(), 13), 0, Qt::AlignTop);
    layout->addWidget(new ToneLabel(text, DS::warn(), systemFont(12)), 1);
    return box;
}

void clear(QLayout& layout) {
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace FormRows

} // namespace tarvish
