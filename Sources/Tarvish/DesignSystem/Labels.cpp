/*
 * Shows text literally, in a wrapping label and in small widgets that paint themselves. The label
 * remembers its last two heights and can raise its minimum height to fit the width its layout gave
 * it; each new width then asks for another layout. The painted widgets share one base that stores
 * the text, font and padding and derives the size from them, while each subclass only paints into
 * that size.
 */
#include "Tarvish/DesignSystem/Labels.h"

#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QStringList>
#include <QTextDocument>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

namespace tarvish {

PlainLabel::PlainLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    // Before the text, so that no rich-text control is ever made for it.
    setTextFormat(Qt::PlainText);
    setText(text);
}

int PlainLabel::heightForWidth(int width) const {
    // The shape is compared on every call, so a new text or margin drops the old heights without
    // its setter having to say so.
    if (Shape now = shape(); now != measured_) {
        measured_ = std::move(now);
        heights_ = {};
    }
    for (const auto& known : heights_)
        if (known && known->width == width) return known->height;
    const int height = QLabel::heightForWidth(width);
    // The two slots are filled in turn, so widths 400 and 385 asked alternately both stay known,
    // and a third width replaces the one measured longer ago.
    heights_[nextHeight_] = Height{width, height};
    nextHeight_ = (nextHeight_ + 1) % heights_.size();
    return height;
}

PlainLabel::Shape PlainLabel::shape() const { return {text(), wordWrap(), margin(), indent(), contentsMargins()}; }

void PlainLabel::changeEvent(QEvent* event) {
    // Font and style are not part of Shape; their changes arrive here, and the heights go before
    // the base class reacts.
    heights_ = {};
    QLabel::changeEvent(event);
}

void PlainLabel::keepEveryLine() {
    keepsEveryLine_ = true;
    updateGeometry();
}

void PlainLabel::limitLines(int lines) {
    setWordWrap(true);
    // A limit of 3 measures three short lines, each mixing Latin and Chinese. The height is fixed
    // for the font in use now, so a later font change needs another call.
    const QString sample = QStringList(lines, QStringLiteral("Ag") + QChar(0x5B57)).join(QChar(u'\n'));
    setMaximumHeight(QFontMetrics(font()).boundingRect(QRect(0, 0, 1000, 1000), Qt::TextWordWrap, sample).height());
}

QSize PlainLabel::minimumSizeHint() const {
    QSize hint = QLabel::minimumSizeHint();
    // Before the first resize, width() is not yet the layout's, so the plain hint stands.
    // Afterwards, a base hint of 20, a needed height of 60 and a maximum of 48 give 48.
    if (keepsEveryLine_ && sized_ && wordWrap())
        hint.setHeight(std::max(hint.height(), std::min(maximumHeight(), heightForWidth(width()))));
    return hint;
}

void PlainLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // A resize that changes only the height stops here; otherwise the new minimum height could
    // cause a resize that asks for yet another layout.
    if (!keepsEveryLine_ || (sized_ && event->size().width() == event->oldSize().width())) return;
    sized_ = true;
    // The minimum height follows the new width.
    updateGeometry();
}

void setPlainToolTip(QWidget& widget, const QString& text) {
    // A tooltip has no format of its own: one that looks like markup is drawn as markup. Converted, the
    // text is always rich text that shows the original characters.
    widget.setToolTip(text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal));
}

// "R&D" becomes "R&&D", which Qt draws as "R&D".
QString withLiteralAmpersands(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

PaddedText::PaddedText(QString text, const QFont& font, double horizontalPadding, double verticalPadding,
                       QWidget* parent)
    : QWidget(parent), text_(std::move(text)), horizontalPadding_(horizontalPadding), verticalPadding_(verticalPadding) {
    // Set on the widget itself, so sizeHint() measures with the same font the painter starts with.
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    redrawOnAppearanceChange(*this);
}

void PaddedText::setText(QString text) {
    if (text == text_) return;
    text_ = std::move(text);
    updateGeometry();
    update();
}

QSize PaddedText::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Rounded up so the text is not cut: an advance of 30.2 with padding 7 gives 44.2, hence 45.
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_) + 2 * horizontalPadding_)),
            static_cast<int>(std::ceil(metrics.height() + 2 * verticalPadding_))};
}

SpecLabel::SpecLabel(QString text, ViewColor color, QWidget* parent)
    : PaddedText(std::move(text), systemFont(11.5, FontWeight::medium), 0, 0, parent), color_(std::move(color)) {}

void SpecLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_.resolved());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}

Keycap::Keycap(QString label, bool glow, QWidget* parent)
    : PaddedText(std::move(label), systemFont(11, FontWeight::regular, FontDesign::monospaced), 7, 2, parent),
      glow_(glow) {}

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
    // A 1-pixel pen is centred on its path, so the half-pixel inset keeps the whole stroke inside,
    // and the radius shrinks from 6 to 5.5 to match.
    painter.drawRoundedRect(cap.adjusted(0.5, 0.5, -0.5, -0.5), 5.5, 5.5);
    painter.setPen(DS::ink().resolved());
    painter.drawText(cap, Qt::AlignCenter, text());
}

Badge::Badge(QString text, ViewColor color, QWidget* parent)
    : PaddedText(std::move(text), systemFont(10.5, FontWeight::semibold), 7, 2, parent), color_(std::move(color)) {}

void Badge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = color_.resolved();
    const QRectF capsule = QRectF(rect());
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(color, 0.15));
    // A radius of half the height makes the ends semicircles: 10 for a badge 20 high.
    painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    painter.setPen(color);
    painter.drawText(capsule, Qt::AlignCenter, text());
}

} // namespace tarvish
