/*
 * Draws a question-mark button and the explanation it opens under a heading. A click only flips a
 * shared boolean; the button's symbol and the header's text each react to that boolean's change
 * notice, so the button never touches the text directly. Both sides run their own animation with
 * the same length and curve. A change of direction midway carries on from the value reached rather
 * than jumping.
 */
#include "Tarvish/DesignSystem/Help.h"

#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/Labels.h"
#include "Tarvish/DesignSystem/Motion.h"
#include "Tarvish/DesignSystem/Symbols.h"
#include "TarvishCore/Support/Localization.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tarvish {

namespace {

// Opening and closing an explanation eases out over 0.15 s.
constexpr double toggleSeconds = 0.15;

QVariantAnimation* toggleAnimation(QObject* owner) {
    auto* animation = new QVariantAnimation(owner);
    animation->setDuration(Motion::milliseconds(toggleSeconds));
    animation->setEasingCurve(Motion::easeOut());
    return animation;
}

} // namespace

HelpButton::HelpButton(Local<bool>& shown, QWidget* parent)
    : QAbstractButton(parent), shown_(shown), change_(toggleAnimation(this)) {
    setFixedSize(16, 16);
    setCursor(Qt::PointingHandCursor);
    const QString label = QString::fromStdString(L10n::tr("说明"));
    setToolTip(label);
    setAccessibleName(label);
    // Equal start and end values give the idle animation a current value that matches the state,
    // which paintEvent reads before any run.
    change_->setStartValue(shown_.get() ? 1.0 : 0.0);
    change_->setEndValue(shown_.get() ? 1.0 : 0.0);
    connect(change_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(this, &QAbstractButton::clicked, this, [this] { shown_.set(!shown_.get()); });
    shownWatch_ = shown_.onChange([this](bool shown) {
        change_->stop();
        // currentValue() survives the stop, so a button closed again at 0.6 runs from 0.6 down to
        // 0, over the full duration.
        change_->setStartValue(change_->currentValue());
        change_->setEndValue(shown ? 1.0 : 0.0);
        change_->start();
    });
    redrawOnAppearanceChange(*this);
}

void HelpButton::paintEvent(QPaintEvent*) {
    const double open = change_->currentValue().toDouble();
    QPainter painter(this);
    const QRectF symbol(2, 2, 12, 12);
    // At the ends only one symbol is drawn; between them both are, with opacities that add up to
    // 1. At 0.25 the outline has 0.75 and the filled symbol 0.25.
    if (open < 1) {
        painter.setOpacity(1 - open);
        drawSymbol(painter, Symbol::questionmarkCircle, symbol, Foreground::tertiary().resolved());
    }
    if (open > 0) {
        painter.setOpacity(open);
        drawSymbol(painter, Symbol::questionmarkCircleFill, symbol, DS::accent().resolved());
    }
}

HelpText::HelpText(const QString& text, QWidget* parent)
    : QLabel(text, parent), opacity_(new QGraphicsOpacityEffect(this)), fade_(toggleAnimation(this)) {
    setFont(calloutFont());
    setWordWrap(true);
    setAlignment(Qt::AlignLeading | Qt::AlignTop);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    opacity_->setEnabled(false);
    setGraphicsEffect(opacity_);
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        opacity_->setOpacity(value.toDouble());
    });
    connect(fade_, &QVariantAnimation::finished, this, [this] {
        // Fully shown text draws without the effect; faded-out text leaves the layout.
        opacity_->setEnabled(false);
        if (fade_->endValue().toDouble() == 0) hide();
    });
    useSchemeColor();
    connect(&Appearance::shared(), &Appearance::changed, this, [this] { useSchemeColor(); });
}

void HelpText::fadeIn() {
    if (isHidden()) opacity_->setOpacity(0);
    show();
    fadeTo(1);
}

void HelpText::fadeOut() {
    // isHidden() reads the text's own flag, so text opened in a window that is not on screen still
    // counts as shown.
    if (isHidden()) return;
    fadeTo(0);
}

void HelpText::fadeTo(double opacity) {
    // Read before the effect is switched on below: an effect already enabled means a fade is under
    // way, so a closing reversed at 0.4 starts from 0.4.
    const double from = opacity_->isEnabled() ? opacity_->opacity() : (isHidden() ? 0.0 : 1.0);
    // Stopping midway does not emit finished, so an abandoned closing cannot hide the text.
    fade_->stop();
    opacity_->setOpacity(from);
    opacity_->setEnabled(true);
    fade_->setStartValue(from);
    fade_->setEndValue(opacity);
    fade_->start();
}

// The palette holds a resolved colour, so this must run again whenever the appearance changes.
void HelpText::useSchemeColor() {
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, Foreground::secondary().resolved());
    setPalette(palette);
}

HelpHeader::HelpHeader(const QString& title, const QString& help, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(new PlainLabel(title, this), 0, Qt::AlignVCenter);
    button_ = new HelpButton(shown_, this);
    row->addWidget(button_, 0, Qt::AlignVCenter);
    row->addStretch();
    column->addLayout(row);
    text_ = new HelpText(help, this);
    // shown_ starts false and set() ignores an unchanged value, so the closed state is set by
    // hand.
    text_->hide();
    column->addWidget(text_);
    shownWatch_ = shown_.onChange([this](bool shown) {
        if (shown) text_->fadeIn();
        else text_->fadeOut();
    });
}

} // namespace tarvish
