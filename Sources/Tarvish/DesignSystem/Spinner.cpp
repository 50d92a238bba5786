/*
 * Draws a faint ring with a brighter arc that a timer moves on, running between the show and hide
 * events so that a hidden spinner costs no ticks.
 */
#include "Tarvish/DesignSystem/Spinner.h"

#include "Tarvish/DesignSystem/DS.h"

#include <QPainter>
#include <QTimer>

namespace tarvish {

Spinner::Spinner(QWidget* parent, int size) : QWidget(parent), size_(size), turn_(new QTimer(this)) {
    setFixedSize(size, size);
    // Twelve steps of 30 degrees make a full turn in 960 ms.
    turn_->setInterval(80);
    connect(turn_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void Spinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    painter.setPen(QPen(Foreground::tertiary().resolved(), 1.8));
    painter.drawEllipse(box);
    painter.setPen(QPen(Foreground::secondary().resolved(), 1.8, Qt::SolidLine, Qt::RoundCap));
    // Qt counts sixteenths of a degree counter-clockwise, so the negated start turns the arc
    // clockwise.
    painter.drawArc(box, -angle_ * 16, 100 * 16);
}

void Spinner::showEvent(QShowEvent*) { turn_->start(); }

void Spinner::hideEvent(QHideEvent*) { turn_->stop(); }

} // namespace tarvish
