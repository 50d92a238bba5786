/*
 * Measures, wraps, cuts and paints the text of two widgets. PillText searches for a layout width,
 * caches it in `box_`, and uses the same line breaking for its size hint and its painting. A new
 * text, room or font drops that cache before the width is next asked for. FadingText keeps the
 * outgoing wording beside the current one and lets one animation drive the opacity of both.
 */
#include "Tarvish/HUD/HUDText.h"

#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Motion.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QVariantAnimation>

#include <cmath>

namespace tarvish {

PillText::PillText(QString text, Style style, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), style_(std::move(style)) {
    setFont(style_.font);
    // Horizontally the layout may shrink the text but not stretch it past its hint; the height is
    // fixed.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    redrawOnAppearanceChange(*this);
}

void PillText::setText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    // The cached width belongs to the old text and must go before updateGeometry() leads the
    // layout to ask for a new hint.
    box_.reset();
    updateGeometry();
    update();
}

void PillText::setRoom(int width) {
    if (width == room_) return;
    room_ = width;
    box_.reset();
    updateGeometry();
    update();
}

double PillText::naturalWidth() const { return QFontMetricsF(font()).horizontalAdvance(text_); }

double PillText::boxWidth() const {
    if (!box_) box_ = measuredBoxWidth();
    return *box_;
}

// With a natural width of 900, a greatest width of 380, two lines and a room of 600, the text
// cannot stand in 380, so the search runs between 380 and 600 for the narrowest width that holds
// it whole.
double PillText::measuredBoxWidth() const {
    const double natural = std::ceil(naturalWidth());
    const double own = style_.maxWidth > 0 ? std::min<double>(natural, style_.maxWidth) : natural;
    if (room_ <= 0) return own;
    if (own <= room_ && fitsIn(own)) return own;
    // Widened only as far as the text needs, so that its lines come out about even.
    double narrow = std::min({own, static_cast<double>(room_), std::floor(natural / style_.maxLines)});
    double wide = std::min<double>(natural, room_);
    // Even the widest box is too small, so take it all and let lines() cut the end.
    if (!fitsIn(wide)) return wide;
    // `wide` fits at each step, and each pass halves the gap. Both ends are whole numbers, so a
    // gap above 1 leaves a middle strictly between them.
    while (wide - narrow > 1) {
        const double middle = std::floor((narrow + wide) / 2);
        (fitsIn(middle) ? wide : narrow) = middle;
    }
    return wide;
}

bool PillText::fitsIn(double width) const {
    // Without wrapping lines() returns one line at any width, so counting lines would tell nothing
    // here.
    if (style_.maxLines == 1) return std::ceil(naturalWidth()) <= width;
    return lines(width, true).size() <= style_.maxLines;
}

QStringList PillText::lines(double width, bool whole) const {
    QTextLayout layout(text_, font());
    QTextOption option;
    option.setWrapMode(style_.maxLines > 1 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides how much text the line takes, so it must be set before the line's
        // length is read or the next line is created.
        line.setLineWidth(width);
        // With one line allowed this already holds for the first line, which then takes the entire
        // text.
        if (!whole && lines.size() == style_.maxLines - 1) {
            // The last allowed line takes the rest of the text and is cut to the width.
            const QString rest = text_.mid(line.textStart());
            lines << QFontMetricsF(font()).elidedText(rest, Qt::ElideRight, width);
            break;
        }
        lines << text_.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

QSize PillText::sizeHint() const {
    const QFontMetricsF metrics(font());
    // At least one line is counted, so the height never drops below that of a single line.
    const auto count = std::max<qsizetype>(1, lines(boxWidth()).size());
    return {static_cast<int>(boxWidth()), static_cast<int>(std::ceil(metrics.height() + (count - 1) * metrics.lineSpacing()))};
}

QSize PillText::minimumSizeHint() const {
    // Down to an ellipsis after a few characters.
    return {std::min(sizeHint().width(), static_cast<int>(std::ceil(QFontMetricsF(font()).averageCharWidth() * 4))),
            sizeHint().height()};
}

void PillText::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) box_.reset();
    QWidget::changeEvent(event);
}

void PillText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(style_.color.resolved());
    const QFontMetricsF metrics(font());
    const QStringList lines = shownLines();
    // Centres the block of lines vertically; the ascent is added below because drawText() places
    // text by its baseline.
    const double top = (height() - (metrics.height() + (lines.size() - 1) * metrics.lineSpacing())) / 2;
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter.drawText(QPointF(0, top + i * metrics.lineSpacing() + metrics.ascent()), lines[i]);
}

FadingText::FadingText(QWidget* parent) : QWidget(parent), fade_(new QVariantAnimation(this)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    fade_->setStartValue(0.0);
    fade_->setEndValue(1.0);
    fade_->setDuration(250);
    fade_->setEasingCurve(Motion::easeOut());
    connect(fade_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(fade_, &QVariantAnimation::finished, this, [this] { previous_.clear(); });
    redrawOnAppearanceChange(*this);
}

void FadingText::setText(const QString& text, bool animated) {
    if (text == text_) return;
    // A change in the middle of a fade drops the oldest wording: the text that was fading in
    // becomes the one fading out, starting from full opacity.
    fade_->stop();
    previous_ = animated ? text_ : QString();
    text_ = text;
    if (animated) fade_->start();
    updateGeometry();
    update();
}

QSize FadingText::sizeHint() const {
    const QFontMetricsF metrics(font());
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text_))), static_cast<int>(std::ceil(metrics.height()))};
}

void FadingText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor color = Foreground::primary().resolved();
    // With no old wording the text is drawn at full strength, so an animated change from an empty
    // text does not fade in.
    const double in = previous_.isEmpty() ? 1.0 : fade_->currentValue().toDouble();
    const QFontMetricsF metrics(font());
    const QPointF baseline(0, (height() - metrics.height()) / 2 + metrics.ascent());
    if (in < 1) {
        painter.setPen(withOpacity(color, 1 - in));
        painter.drawText(baseline, previous_);
    }
    painter.setPen(withOpacity(color, in));
    painter.drawText(baseline, text_);
}

} // namespace tarvish
