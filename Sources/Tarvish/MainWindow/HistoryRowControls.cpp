/*
 * Paints the small flat buttons of a history row by hand. QAbstractButton brings the clicks, the
 * text and the enabled state; the code here adds only the looks, the hover state and the preferred
 * size. The setters store a value and schedule a repaint, and where the value changes the
 * preferred size they also call updateGeometry so that a layout asks for sizeHint again. The
 * margins and fonts in sizeHint are repeated in paintEvent, so the two must change together or the
 * text no longer fits its box.
 */
#include "Tarvish/MainWindow/HistoryRowControls.h"

#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "TarvishCore/Support/Localization.h"

#include <QPainter>

namespace tarvish {

namespace {

// Space between a pill's symbol and its text; sizeHint and paintEvent both count it.
constexpr double symbolGap = 4;

} // namespace

PillButton::PillButton(QWidget* parent) : QAbstractButton(parent) { setCursor(Qt::ArrowCursor); }

void PillButton::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    update();
}

// The symbol's presence and size both enter sizeHint, so the layout is told before the repaint.
// Passing nullopt takes the symbol away.
void PillButton::setSymbol(std::optional<Symbol> symbol, double size) {
    symbol_ = symbol;
    symbolSize_ = size;
    updateGeometry();
    update();
}

void PillButton::setMonospaced(bool monospaced) {
    monospaced_ = monospaced;
    updateGeometry();
}

// Hides QWidget::font, so a font set on the widget from outside has no effect here. Measuring and
// drawing both go through this method and therefore agree.
QFont PillButton::font() const {
    return monospaced_ ? systemFont(10.5, FontWeight::regular, FontDesign::monospaced) : systemFont(11);
}

// The 18 is the 9 pixels that paintEvent keeps free at either end. A text 30.2 wide after a symbol
// of 8 gives 30.2 + 18 + 8 + 4 = 60.2, rounded up to 61 so that the last letter is not cut.
QSize PillButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    double width = metrics.horizontalAdvance(text()) + 18;
    if (symbol_) width += symbolSize_ + (text().isEmpty() ? 0 : symbolGap);
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(metrics.height() + 6))};
}

void PillButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen of width 1 reaches half a pixel to both sides of its path; the inset keeps the whole
    // border inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = box.height() / 2;
    painter.setPen(active_ ? Qt::NoPen : QPen(DS::cardBorder().resolved(), 1));
    // Active wins over pressed: an active pill keeps the accent fill while the mouse button is
    // down.
    if (active_) painter.setBrush(DS::accent().resolved());
    else if (isDown()) painter.setBrush(DS::panel().resolved());
    else painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(box, radius, radius);
    QColor ink = active_ ? QColor(Qt::white) : DS::ink2().resolved();
    // Only the symbol and the text fade on a disabled pill; the border and the fill stay as they
    // are.
    if (!isEnabled()) ink = withOpacity(ink, 0.5);
    double x = 9;
    if (symbol_) {
        drawSymbol(painter, *symbol_, QRectF(x, (height() - symbolSize_) / 2, symbolSize_, symbolSize_), ink,
                   FontWeight::semibold);
        x += symbolSize_ + symbolGap;
    }
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(QRectF(x, 0, width() - x - 9, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

RateButton::RateButton(bool up, QWidget* parent) : QAbstractButton(parent), up_(up) {
    // The button draws no text, so the tooltip also serves as its name for screen readers.
    setToolTip(QString::fromStdString(L10n::tr(up ? "整理得好" : "整理得不好（查看原始识别）")));
    setAccessibleName(toolTip());
}

void RateButton::setActive(bool active) {
    active_ = active;
    update();
}

void RateButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const Symbol symbol = up_ ? (active_ ? Symbol::thumbsUpFill : Symbol::thumbsUp)
                              : (active_ ? Symbol::thumbsDownFill : Symbol::thumbsDown);
    const double size = 11;
    drawSymbol(painter, symbol, QRectF((width() - size) / 2, (height() - size) / 2, size, size),
               (active_ ? DS::ink() : DS::ink3()).resolved());
}

MoreButton::MoreButton(const QString& title, Symbol symbol, bool destructive, QWidget* parent)
    : QAbstractButton(parent), symbol_(symbol), destructive_(destructive) {
    setText(title);
    setAccessibleName(title);
}

// From the left: margin 8, symbol column 14, gap 8, text, margin 8. paintEvent starts the text at
// the same 8 + 14 + 8 = 30.
QSize MoreButton::sizeHint() const {
    const QFontMetricsF metrics(systemFont(12.5));
    return {static_cast<int>(8 + 14 + 8 + metrics.horizontalAdvance(text()) + 8), static_cast<int>(metrics.height() + 10)};
}

void MoreButton::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void MoreButton::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void MoreButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1 : 0.45);
    // hover_ is also set while the entry is disabled, so the highlight needs both conditions.
    const bool lit = hover_ && isEnabled();
    QColor ink = destructive_ ? QColor(0xff, 0x3b, 0x30) : DS::ink().resolved();
    if (lit) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(DS::accent().resolved());
        painter.drawRoundedRect(QRectF(rect()), 5, 5);
        ink = Qt::white;
    }
    const double size = 11;
    // Centres the symbol of 11 in its column of 14: it starts at 8 + 1.5 = 9.5.
    drawSymbol(painter, symbol_, QRectF(8 + (14 - size) / 2, (height() - size) / 2, size, size), ink);
    painter.setPen(ink);
    painter.setFont(systemFont(12.5));
    painter.drawText(QRectF(8 + 14 + 8, 0, width() - 30, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
}

LinkButton::LinkButton(const QString& title, QWidget* parent) : QAbstractButton(parent) {
    setText(title);
    setCursor(Qt::PointingHandCursor);
}

QSize LinkButton::sizeHint() const {
    const QFontMetricsF metrics(systemFont(11));
    return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + 2, static_cast<int>(std::ceil(metrics.height()))};
}

void LinkButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QFont font = systemFont(11);
    font.setUnderline(true);
    painter.setFont(font);
    painter.setPen(DS::accent().resolved());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace tarvish
