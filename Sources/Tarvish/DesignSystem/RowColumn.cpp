#include "Tarvish/DesignSystem/RowColumn.h"

#include <QChildEvent>

#include <algorithm>

namespace tarvish {

RowColumn::RowColumn(QWidget* parent) : QWidget(parent) {
    // It draws nothing of its own: growing by a row below the others repaints only the new row.
    setAttribute(Qt::WA_StaticContents);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void RowColumn::insert(int index, QWidget* row) {
    forget(row);
    index = std::clamp(index, 0, count());
    rows_.insert(rows_.begin() + index, row);
    if (row->parentWidget() != this) {
        const bool hiddenByCaller = row->testAttribute(Qt::WA_WState_ExplicitShowHide) && row->isHidden();
        row->setParent(this);
        // Shown here, not by a layout: its parent has none, so no layout above it is asked to lay out.
        if (!hiddenByCaller) row->show();
    }
    place();
}

void RowColumn::remove(QWidget* row) {
    if (forget(row)) place();
}

bool RowColumn::forget(const QObject* row) {
    auto found = std::find(rows_.begin(), rows_.end(), row);
    if (found == rows_.end()) return false;
    rows_.erase(found);
    return true;
}

int RowColumn::indexOf(const QWidget* row) const {
    auto found = std::find(rows_.begin(), rows_.end(), row);
    return found == rows_.end() ? -1 : static_cast<int>(found - rows_.begin());
}

int RowColumn::heightOf(const QWidget& row, int width) {
    if (row.isHidden()) return 0;
    const int height = row.hasHeightForWidth() ? row.heightForWidth(width) : row.sizeHint().height();
    return std::clamp(height, row.minimumHeight(), row.maximumHeight());
}

int RowColumn::heightForWidth(int width) const {
    int height = 0;
    for (const QWidget* row : rows_) height += heightOf(*row, width);
    return height;
}

QSize RowColumn::sizeHint() const { return {widest(&QWidget::sizeHint), heightForWidth(width())}; }

QSize RowColumn::minimumSizeHint() const { return {widest(&QWidget::minimumSizeHint), heightForWidth(width())}; }

int RowColumn::widest(QSize (QWidget::*hint)() const) const {
    int width = 0;
    for (const QWidget* row : rows_)
        if (!row->isHidden()) width = std::max(width, (row->*hint)().width());
    return width;
}

bool RowColumn::event(QEvent* event) {
    switch (event->type()) {
    // A row's size or visibility changed: Qt asks the parent of a widget without a layout to lay out.
    case QEvent::LayoutRequest: place(); break;
    // A row deleted or taken elsewhere by its owner leaves the column too.
    case QEvent::ChildRemoved:
        if (forget(static_cast<QChildEvent*>(event)->child())) place();
        break;
    default: break;
    }
    return QWidget::event(event);
}

void RowColumn::resizeEvent(QResizeEvent* event) {
    place();
    QWidget::resizeEvent(event);
}

void RowColumn::place() {
    int top = 0;
    for (QWidget* row : rows_) {
        const int height = heightOf(*row, width());
        if (height > 0) row->setGeometry(0, top, width(), height);
        top += height;
    }
    if (top != height()) updateGeometry();
}

} // namespace tarvish
