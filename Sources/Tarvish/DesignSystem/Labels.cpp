#include "Tarvish/DesignSystem/Labels.h"

#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace tarvish {

namespace {

QSizeF textSize(const QFont& font, const QString& text) {
    const QFontMetricsF metrics(font);
    return {metrics.horizontalAdvance(text), metrics.height()};
}

// The text with `horizontal` pixels of padding left and right and `vertical` above and below.
QSize paddedSize(const QFont& font, const QString& text, double horizontal, double vertical) {
    const QSizeF size = textSize(font, text);
    return {static_cast<int>(std::ceil(size.width() + 2 * horizontal)),
            static_cast<int>(std::ceil(size.height() + 2 * vertical))};
}

void drawCentredText(QPainter& painter, const QRectF& box, const QString& text, const QColor& color) {
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, text);
}

} // namespace

SpecLabel::SpecLabel(QString text, ViewColor color, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), color_(std::move(color)) {
    setFont(systemFont(11.5, FontWeight::medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    redrawOnAppearanceChange(*this);
}

QSize SpecLabel::sizeHint() const { return paddedSize(font(), text_, 0, 0); }

void SpecLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_.resolved());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text_);
}

Keycap::Keycap(QString label, bool glow, QWidget* parent) : QWidget(parent), label_(std::move(label)), glow_(glow) {
    setFont(systemFont(11, FontWeight::regular, FontDesign::monospaced));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    redrawOnAppearanceChange(*this);
}

QSize Keycap::sizeHint() const { return paddedSize(font(), label_, 7, 2); }

void Keycap::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF cap = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(DS::cardFill().resolved());
    painter.drawRoundedRect(cap, 6, 6);
    // The edge is stroked inside the cap's outline.
    painter.setPen(QPen(DS::cardBorder().resolved(), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(cap.adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
    drawCentredText(painter, cap, label_, DS::ink().resolved());
}

Badge::Badge(QString text, ViewColor color, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), color_(std::move(color)) {
    setFont(systemFont(10.5, FontWeight::semibold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    redrawOnAppearanceChange(*this);
}

QSize Badge::sizeHint() const { return paddedSize(font(), text_, 7, 2); }

void Badge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = color_.resolved();
    const QRectF capsule = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(color, 0.15));
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    drawCentredText(painter, capsule, text_, color);
}

} // namespace tarvish
