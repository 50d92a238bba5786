#pragma once

#include "Tarvish/DesignSystem/Labels.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QStringList>
#include <QWidget>

namespace tarvish::testing {

// Why the text of `widget` does not stand whole where it is shown, or an empty string when it does: a
// wrapping label shorter than its lines, a one-line label, caption or button narrower than its text,
// or any of them reaching outside a widget that holds it (whose edge would cut it).
inline QString whyCut(const QWidget& widget) {
    QString text;
    QString why;
    if (const auto* label = qobject_cast<const QLabel*>(&widget)) {
        text = label->text();
        if (label->wordWrap()) {
            const int needed = label->heightForWidth(label->width());
            if (label->height() < needed)
                why = QString("%1 high for lines %2 high").arg(label->height()).arg(needed);
        } else if (const int needed = QFontMetrics(label->font()).horizontalAdvance(text);
                   label->contentsRect().width() < needed) {
            why = QString("%1 wide for a line %2 wide").arg(label->contentsRect().width()).arg(needed);
        }
    } else if (const auto* caption = dynamic_cast<const PaddedText*>(&widget)) {
        text = caption->text();
        if (caption->width() < caption->sizeHint().width())
            why = QString("%1 wide for %2").arg(caption->width()).arg(caption->sizeHint().width());
    } else if (const auto* button = qobject_cast<const QAbstractButton*>(&widget)) {
        text = button->text();
        if (button->width() < button->sizeHint().width())
            why = QString("%1 wide for %2").arg(button->width()).arg(button->sizeHint().width());
    } else {
        return {};
    }
    for (const QWidget* holder = widget.parentWidget(); why.isEmpty() && holder; holder = holder->parentWidget()) {
        const QRect shown(widget.mapTo(holder, QPoint(0, 0)), widget.size());
        if (!holder->rect().contains(shown)) why = QString("reaches outside %1").arg(holder->metaObject()->className());
        if (holder->isWindow()) break;
    }
    return why.isEmpty() ? QString() : "\"" + text + "\": " + why;
}

// Every text below `root` that is on show and does not stand whole, with why.
inline QStringList cutTexts(const QWidget& root) {
    QStringList cut;
    for (const QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(&root) || widget->size().isEmpty()) continue;
        if (const QString why = whyCut(*widget); !why.isEmpty()) cut << why;
    }
    return cut;
}

} // namespace tarvish::testing
