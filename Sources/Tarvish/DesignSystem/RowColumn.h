#pragma once

#include <QWidget>

#include <vector>

namespace tarvish {

// A column of rows stacked edge to edge, each as tall as it needs at the column's width, for a list
// that grows by many rows. It places its rows itself rather than through a layout: a widget shown in a
// layout makes every layout up to the window lay out again, once for each row, and a long list then
// costs as many whole-window layouts per turn of the event loop as it adds rows; here a turn's rows
// cost one.
class RowColumn final : public QWidget {
public:
    explicit RowColumn(QWidget* parent = nullptr);

    // Puts `row` at `index` (the end when past it), taking it as a child; a row already in the column
    // moves there.
    void insert(int index, QWidget* row);
    // Takes `row` out of the column; it stays a child until the caller deletes it.
    void remove(QWidget* row);
    // The place of `row`, or -1.
    int indexOf(const QWidget* row) const;
    int count() const { return static_cast<int>(rows_.size()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static int heightOf(const QWidget& row, int width);
    // The widest of the shown rows' hints.
    int widest(QSize (QWidget::*hint)() const) const;
    // Takes `row` out of the list of rows; false when it was not in it.
    bool forget(const QObject* row);
    // Places the rows at the column's width and tells the layout around it when its height changes.
    void place();

    std::vector<QWidget*> rows_;
};

} // namespace tarvish
