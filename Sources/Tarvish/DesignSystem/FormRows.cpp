/*
 * Builds the widgets of settings rows and takes them down again. Each builder returns a new widget
 * without a parent, which the caller must place in a layout or delete; widgets passed in become
 * children of the box they are put in and go with it. A page typically nests them, with a label
 * and buttons handed to row, and empties its layout with clear before building anew.
 */
#include "Tarvish/DesignSystem/FormRows.h"

#include "Tarvish/DesignSystem/Appearance.h"
#include "Tarvish/DesignSystem/ButtonStyles.h"
#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/SymbolView.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvish {

ToneLabel::ToneLabel(const QString& text, ViewColor color, const QFont& font, QWidget* parent) : PlainLabel(text, parent) {
    setFont(font);
    setWordWrap(true);
    useTextColor(*this, std::move(color));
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
    // The stretch gives the title all the width the leading widget leaves, which its word wrap
    // needs.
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
    // Only the label stretches, so the controls keep their own width and are pushed to the
    // trailing edge.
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
    // The red goes into ButtonText, which the bordered look draws with; the filled look takes its
    // label colour from HighlightedText instead.
    if (destructive) {
        // A lighter red on the dark scheme's grey buttons, so that the warning stays readable.
        const auto paint = [made] {
            QPalette palette = made->palette();
            palette.setColor(QPalette::ButtonText, currentColorScheme() == ColorScheme::dark ? QColor(0xFF, 0x7A, 0x70)
                                                                                           : QColor(0xD7, 0x3A, 0x31));
            made->setPalette(palette);
        };
        paint();
        // The signal reports later changes only, hence the direct call before it. With the button
        // as context, the connection ends when the button is destroyed, so the captured pointer is
        // not used after that.
        QObject::connect(&Appearance::shared(), &Appearance::changed, made, paint);
    }
    return made;
}

QWidget* problem(const QString& text) {
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(6);
    // Aligned to the top, the symbol stays beside the first line when the text wraps.
    layout->addWidget(new SymbolView(Symbol::exclamationTriangleFill, DS::warn(), 13), 0, Qt::AlignTop);
    layout->addWidget(new ToneLabel(text, DS::warn(), systemFont(12)), 1);
    return box;
}

void clear(QLayout& layout) {
    // takeAt hands over the item and returns null once the layout is empty, which ends the loop.
    while (QLayoutItem* item = layout.takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Deletion waits for the event loop, so the old row is hidden now to keep it from
            // showing among the new ones.
            widget->hide();
            widget->deleteLater();
        }
        // Deleting the item leaves its widget alone. Rows must be added as widgets: those inside a
        // nested layout are not reached here.
        delete item;
    }
}

} // namespace FormRows

} // namespace tarvish
