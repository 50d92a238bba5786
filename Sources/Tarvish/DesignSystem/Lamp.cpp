/*
 * Paints a small round dot whose colour follows its kind and whose opacity can pulse. The first
 * show as a recording lamp sets the blink flag and starts an endless animation; hiding pauses it
 * and showing resumes it. Each animation step only asks for a repaint, which reads the opacity
 * afresh.
 */
#include "Tarvish/DesignSystem/Lamp.h"

#include "Tarvish/DesignSystem/DS.h"

#include <QPainter>
#include <QVariantAnimation>

namespace tarvish {

namespace {
constexpr int pulseMilliseconds = 500; // one way; the pulse goes back and forth forever
constexpr double dimmed = 0.35;
} // namespace

Lamp::Lamp(Kind kind, QWidget* parent) : QWidget(parent), kind_(kind), pulse_(new QVariantAnimation(this)) {
    setFixedSize(8, 8);
    pulse_->setStartValue(1.0);
    // Opacity goes from 1 to 0.35 and back in 1000 ms, passing 0.675 at 250 ms; equal ends let the
    // loop repeat without a jump.
    pulse_->setKeyValueAt(0.5, dimmed);
    pulse_->setEndValue(1.0);
    pulse_->setDuration(2 * pulseMilliseconds);
    pulse_->setLoopCount(-1);
    connect(pulse_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    blinkWatch_ = blink_.onChange([this](bool) { update(); });
    redrawOnAppearanceChange(*this);
}

void Lamp::setKind(Kind kind) {
    if (kind == kind_) return;
    kind_ = kind;
    update();
}

double Lamp::opacity() const {
    // The flag is never cleared, so the kind is tested too: a lamp that has left recording is
    // drawn solid while its animation runs on.
    if (kind_ != Kind::recording || !blink_.get()) return 1.0;
    return pulse_->currentValue().toDouble();
}

void Lamp::showEvent(QShowEvent*) {
    if (blink_.get()) {
        pulse_->resume();
        return;
    }
    // Only a lamp that comes on screen recording pulses; one that turns to recording later does not.
    if (kind_ != Kind::recording) return;
    blink_.set(true);
    pulse_->start();
}

void Lamp::hideEvent(QHideEvent*) {
    if (pulse_->state() == QAbstractAnimation::Running) pulse_->pause();
}

void Lamp::paintEvent(QPaintEvent*) {
    const ViewColor& color = kind_ == Kind::ready ? DS::ok() : kind_ == Kind::recording ? DS::rec() : DS::warn();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(color.resolved(), opacity()));
    painter.drawEllipse(QRectF(0, 0, 8, 8));
}

} // namespace tarvish
