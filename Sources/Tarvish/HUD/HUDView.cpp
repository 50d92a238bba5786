/*
 * Builds the row of widgets for the model's current phase and keeps it up to date through the
 * model's observer. A change of phase kind replaces the whole row, whereas other changes except
 * the sound levels go through refresh(), which writes the model's values into whichever items
 * exist. Refreshing sets texts and visibility first, then gives the message its room, moves the
 * outline's colour and reports a new size. The outline is painted by the view itself, blending two
 * stored colours by the progress of a fade.
 */
#include "Tarvish/HUD/HUDView.h"

#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/Motion.h"
#include "Tarvish/DesignSystem/SymbolView.h"
#include "Tarvish/DesignSystem/Symbols.h"
#include "Tarvish/HUD/HUDGeometry.h"
#include "Tarvish/HUD/HUDIndicators.h"
#include "Tarvish/HUD/HUDPalette.h"
#include "Tarvish/HUD/HUDReadouts.h"
#include "Tarvish/HUD/HUDText.h"
#include "TarvishCore/Support/Localization.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>

#include <cmath>

namespace tarvish {

namespace {

QString qtext(const std::string& text) { return QString::fromStdString(text); }

constexpr int rowHeight = 38;
// Above and below items that need more than the row's height, such as a message on two lines in a
// large font.
constexpr int rowPadding = 4;
// Half of the row's height, which makes the ends round at 38. A taller row keeps this radius, so
// its sides become straight in the middle.
constexpr double outlineRadius = 19;
constexpr double outlineWidth = 1.2;

// A warning dot.
class Dot final : public QWidget {
public:
    explicit Dot(QWidget* parent) : QWidget(parent) { setFixedSize(7, 7); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(DS::warn().resolved());
        painter.drawEllipse(QRectF(0, 0, 7, 7));
    }
};

// The cancel button of hands-free listening: a bare cross.
class CancelButton final : public QAbstractButton {
public:
    explicit CancelButton(QWidget* parent) : QAbstractButton(parent) {
        setObjectName("cancel");
        setFixedSize(11, 11);
        // A click must not pull the keyboard focus onto the button.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setToolTip(qtext(L10n::tr("取消（Esc）")));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        drawSymbol(painter, Symbol::xmark, QRectF(1, 1, 9, 9), DS::ink3().resolved(), FontWeight::bold);
    }
};

// The copy and undo buttons: white text on an accent capsule.
class CapsuleButton final : public QAbstractButton {
public:
    CapsuleButton(const QString& name, const QString& text, QWidget* parent) : QAbstractButton(parent) {
        setObjectName(name);
        setText(text);
        setFont(systemFont(12, FontWeight::semibold));
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // Leaves 10 on each side of the text and 3 above and below it.
        return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + 20)),
                static_cast<int>(std::ceil(metrics.height() + 6))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor fill = DS::accent().resolved();
        if (isDown()) fill = fill.darker(115);
        painter.setBrush(fill);
        // A radius of half the height turns the rectangle into a capsule at any font size.
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// Mixes each channel linearly, alpha included: halfway from clear to a green of alpha 0.8 is the
// same green at 0.4. Two clear ends give a clear colour.
QColor blend(const QColor& from, const QColor& to, double progress) {
    // A clear end takes the other end's colour, so that an outline fades in and out without greying.
    const QColor start = from.alpha() == 0 ? withOpacity(to, 0) : from;
    const QColor end = to.alpha() == 0 ? withOpacity(from, 0) : to;
    const auto mix = [progress](float a, float b) { return a + (b - a) * static_cast<float>(progress); };
    return QColor::fromRgbF(mix(start.redF(), end.redF()), mix(start.greenF(), end.greenF()),
                            mix(start.blueF(), end.blueF()), mix(start.alphaF(), end.alphaF()));
}

} // namespace

// The model, clock and motion preference are kept by reference and must outlive the view. The row
// is built at the end, once the layout, the fade and the subscription that later changes arrive
// through are in place.
HUDView::HUDView(HUDModel& model, const Clock& clock, const MotionPreference& motion, std::function<void()> onCancel,
                 QWidget* parent)
    : QWidget(parent), model_(model), clock_(clock), motion_(motion), onCancel_(std::move(onCancel)),
      row_(new QHBoxLayout(this)), edgeFrom_(Qt::transparent), edgeTo_(Qt::transparent),
      edgeFade_(new QVariantAnimation(this)) {
    setFont(systemFont(12, FontWeight::medium));
    setFocusPolicy(Qt::NoFocus);
    // No vertical margins here, since sizeHint() adds the space above and below.
    row_->setContentsMargins(14, 0, 14, 0);
    row_->setSpacing(11);
    // Where the pill is wider than the row, for instance after a button changed the phase, the
    // row stays in its middle.
    row_->setAlignment(Qt::AlignCenter);
    edgeFade_->setDuration(250);
    edgeFade_->setEasingCurve(Motion::easeOut());
    // The animation carries only a progress from 0 to 1; the colours stay in `edgeFrom_` and
    // `edgeTo_`, so a new target does not need new animation values.
    edgeFade_->setStartValue(0.0);
    edgeFade_->setEndValue(1.0);
    connect(edgeFade_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    subscription_ = model_.observe([this](HUDModel::Field field, bool animated) { modelChanged(field, animated); });
    // The outline and spinner colours are stored already resolved, so a repaint alone would keep
    // those of the old appearance.
    connect(&Appearance::shared(), &Appearance::changed, this, [this] { refresh(false); });
    rebuild();
}

HUDView::~HUDView() = default;

QSize HUDView::sizeHint() const {
    const QSize items = row_->sizeHint();
    // Items 30 high give exactly 38; items 36 high give 44.
    return {items.width(), std::max(rowHeight, items.height() + 2 * rowPadding)};
}

void HUDView::modelChanged(HUDModel::Field field, bool animated) {
    switch (field) {
    case HUDModel::Field::phase:
        // Only the kind is compared, so a phase of the same kind with a new message keeps its
        // widgets and gets the new text through refresh().
        if (model_.phase().kind() != builtKind_) rebuild();
        else refresh(false);
        break;
    case HUDModel::Field::levels:
        // Levels bypass refresh(): they touch only the wave, so no text is measured again and the
        // row keeps its size. Phases without a wave ignore them.
        if (items_.wave) items_.wave->setLevels(model_.levels());
        break;
    case HUDModel::Field::progress: refresh(animated); break;
    default: refresh(false); break;
    }
}

template <typename Item, typename... Arguments>
Item* HUDView::add(Arguments&&... arguments) {
    // The view is passed as the last constructor argument, so an item type used here must take its
    // parent there. That parent owns the item.
    auto* item = new Item(std::forward<Arguments>(arguments)..., this);
    row_->addWidget(item, 0, Qt::AlignVCenter);
    return item;
}

PillText* HUDView::addText(const QString& text, const QFont& font, int maxWidth, int maxLines) {
    return add<PillText>(text, PillText::Style{font, Foreground::primary(), maxWidth, maxLines});
}

PillText* HUDView::addWarning(const QString& text) {
    // Warnings are not given room by giveTextItsRoom(), so 300 is their firm limit and a longer
    // one ends in an ellipsis.
    return add<PillText>(text, PillText::Style{systemFont(11, FontWeight::medium), DS::warn(), 300, 1});
}

void HUDView::addDot() { add<Dot>(); }

void HUDView::rebuild() {
    // takeAt() hands over the layout item, which is deleted here, but not the widget, which
    // remains a child of the view. It is hidden at once because its deferred deletion would
    // otherwise leave it visible over the new row.
    while (QLayoutItem* item = row_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Later, since a button of the old phase may be the one whose click changed it.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    // The old widgets still exist until their deferred deletion, so the guarded pointers have not
    // cleared themselves yet. Resetting them keeps refresh() from writing to the old row.
    items_ = {};
    const HUDPhase& phase = model_.phase();
    builtKind_ = phase.kind();
    const bool recording = phase.kind() == HUDPhase::Kind::listening || phase.kind() == HUDPhase::Kind::command;
    if (recording) items_.badge = add<InputBadge>(qtext(model_.inputEmoji().value_or("")));

    // The order of the add calls is the order from left to right. Items kept in `items_` may start
    // empty, because the refresh at the end fills them and decides which are visible.
    switch (phase.kind()) {
    case HUDPhase::Kind::hidden: break;
    case HUDPhase::Kind::listening:
        add<RecLamp>(clock_);
        items_.wave = add<GlassWave>(model_.levels());
        items_.timecode = add<Timecode>(clock_, model_.recordingStarted);
        items_.inCall = addWarning(qtext(L10n::tr("通话中 · 未静音时对方能听到")));
        items_.note = addWarning({});
        items_.micSilent = addWarning(qtext(L10n::tr("麦克风没有声音 · 检查是否静音或选错设备")));
        items_.cancel = add<CancelButton>();
        connect(items_.cancel, &QAbstractButton::clicked, this, [this] {
            if (onCancel_) onCancel_();
        });
        break;
    case HUDPhase::Kind::command:
        add<SymbolView>(Symbol::wandAndStars, DS::warn(), 11)->setWeight(FontWeight::semibold);
        items_.wave = add<GlassWave>(model_.levels());
        add<PillText>(qtext(L10n::tr("指令")), PillText::Style{font(), Foreground::secondary()});
        break;
    case HUDPhase::Kind::processing:
        items_.spinner = add<BrailleSpinner>(clock_);
        items_.label = add<FadingText>();
        items_.track = add<StageTrack>(clock_, model_.progress());
        items_.elapsed = add<Elapsed>(clock_, model_.progress().started);
        items_.note = addWarning({});
        break;
    case HUDPhase::Kind::done:
        // Whether motion is reduced is read as the row is built.
        items_.check = add<DoneCheck>(motion_.reduceMotion());
        // No greatest width of its own: the room left in the pill is the limit, and beyond that
        // the message wraps to a second line.
        items_.text = addText({}, font(), 0, 2);
        items_.latency = add<PillText>(QString(), PillText::Style{font(), DS::ink2()});
        break;
    case HUDPhase::Kind::error:
        addDot();
        // Prefers to stay within 380, but a message too long for two lines of that width may widen
        // into the room.
        items_.text = addText({}, font(), 380, 2);
        break;
    case HUDPhase::Kind::saved: {
        addDot();
        items_.text = addText({}, font(), 0, 2);
        auto* copy = add<CapsuleButton>(QStringLiteral("copy"), qtext(L10n::tr("复制")));
        connect(copy, &QAbstractButton::clicked, this, [this] {
            // The model hands over the text and the view does the writing, which keeps the
            // clipboard on this side.
            model_.copySavedText([](const std::string& text) { QGuiApplication::clipboard()->setText(qtext(text)); });
        });
        break;
    }
    case HUDPhase::Kind::learned:
        add<PillText>(QStringLiteral("✓"), PillText::Style{font(), DS::ok()});
        items_.text = addText({}, font(), 320, 2);
        items_.undo = add<CapsuleButton>(QStringLiteral("undo"), qtext(L10n::tr("撤销")));
        // The handler may end the learned phase and so rebuild the row while this button is still
        // delivering its click.
        connect(items_.undo, &QAbstractButton::clicked, this, [this] { model_.undoLearned(); });
        break;
    case HUDPhase::Kind::noField:
        addDot();
        items_.text = addText({}, font(), 0, 2);
        break;
    }
    const bool first = !built_;
    built_ = true;
    // The label and track take their first values at once on the first build; later builds pass
    // them an animated change.
    refresh(!first);
}

// Works for any phase, because items the phase lacks are null and skipped. The items must already
// match the phase's kind, which is why a change of kind goes through rebuild().
void HUDView::refresh(bool animated) {
    const HUDPhase& phase = model_.phase();
    const HUDProgress& progress = model_.progress();
    if (items_.badge) {
        // The badge and the note get an empty text when the model has no value, and are hidden as
        // well so that they take no space in the row.
        items_.badge->setEmoji(qtext(model_.inputEmoji().value_or("")));
        items_.badge->setVisible(model_.inputEmoji().has_value());
    }
    if (items_.timecode) items_.timecode->setStart(model_.recordingStarted);
    if (items_.inCall) items_.inCall->setVisible(model_.inCall());
    if (items_.note) {
        items_.note->setText(qtext(model_.note().value_or("")));
        items_.note->setVisible(model_.note().has_value());
    }
    if (items_.micSilent) items_.micSilent->setVisible(model_.micSilent());
    if (items_.cancel) items_.cancel->setVisible(phase.handsFree());
    if (items_.spinner) items_.spinner->setColor(runningStepColor(DS::ok().resolved()));
    if (items_.label) items_.label->setText(qtext(progress.label()), animated);
    if (items_.track) {
        items_.track->setProgress(progress, animated);
        items_.track->setVisible(!progress.steps.empty());
    }
    if (items_.elapsed) items_.elapsed->setStart(progress.started);
    // In the no-field phase the message comes from the model's park reason instead of the phase.
    if (items_.text) items_.text->setText(qtext(phase.kind() == HUDPhase::Kind::noField ? model_.parkReason : phase.text()));
    if (items_.latency) {
        items_.latency->setText(model_.lastLatency ? qtext(HUDReadouts::latency(*model_.lastLatency)) : QString());
        items_.latency->setVisible(model_.lastLatency.has_value());
    }
    if (items_.undo) items_.undo->setVisible(static_cast<bool>(model_.undo));
    // Must follow the texts and visibility set above, since the room depends on which neighbours
    // are shown and how wide they are. The new size is reported only after it.
    giveTextItsRoom();
    moveEdgeTo(edge(), built_);
    updateGeometry();
}

// Subtracts the margins, the other shown items and the gaps from the greatest pill width. With a
// dot of 7 and a button of 44 beside the text, that is 28 + 7 + 44 + 2 × 11 = 101.
void HUDView::giveTextItsRoom() {
    if (!items_.text) return;
    const QMargins margins = row_->contentsMargins();
    int others = margins.left() + margins.right();
    int shown = 0;
    for (int index = 0; index < row_->count(); ++index) {
        QLayoutItem* item = row_->itemAt(index);
        // Items of a new phase are shown only once the layout gets to them; those hidden on purpose
        // take no room.
        const QWidget* widget = item->widget();
        if (!widget || (widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide))) continue;
        // The text itself counts here although its width does not, because it has a gap to its
        // neighbours too.
        ++shown;
        // The dot and the cancel button set a fixed size but no hint, so the hint is bounded by
        // the minimum and maximum sizes to get their real widths.
        if (widget != items_.text)
            others += widget->sizeHint().expandedTo(widget->minimumSize()).boundedTo(widget->maximumSize()).width();
    }
    others += row_->spacing() * std::max(0, shown - 1);
    // If the other items use up the whole width, the result is zero or less, which PillText treats
    // as no room given.
    items_.text->setRoom(static_cast<int>(HUDGeometry::maxPillWidth) - others);
}

// When several steps are active at once, the earliest in the order of `steps` gives the colour.
// The fallback is used when none is active.
QColor HUDView::runningStepColor(const QColor& otherwise) const {
    const HUDProgress& progress = model_.progress();
    for (HUDStep step : progress.steps)
        if (progress.active.contains(step)) return Palette::stepColor(step);
    return otherwise;
}

QColor HUDView::edge() const {
    switch (model_.phase().kind()) {
    case HUDPhase::Kind::done: return withOpacity(DS::ok().resolved(), 0.8);
    case HUDPhase::Kind::processing: return withOpacity(runningStepColor(Palette::green), 0.75);
    default: return Qt::transparent;
    }
}

void HUDView::moveEdgeTo(const QColor& color, bool animated) {
    // The same target again leaves a running fade alone; restarting it on each refresh would keep
    // it from finishing.
    if (color == edgeTo_) return;
    // A fade that is interrupted continues from the colour now on screen, so the outline does not
    // jump. This has to be worked out before `edgeTo_` is overwritten and the animation stopped.
    edgeFrom_ = edgeFade_->state() == QAbstractAnimation::Running
                    ? blend(edgeFrom_, edgeTo_, edgeFade_->currentValue().toDouble())
                    : edgeTo_;
    edgeTo_ = color;
    edgeFade_->stop();
    if (animated) edgeFade_->start();
    else edgeFrom_ = edgeTo_;
    update();
}

void HUDView::paintEvent(QPaintEvent*) {
    // When no fade is running the target colour is drawn in full, whatever value the animation
    // last held.
    const double progress = edgeFade_->state() == QAbstractAnimation::Running ? edgeFade_->currentValue().toDouble() : 1;
    const QColor outline = blend(edgeFrom_, edgeTo_, progress);
    if (outline.alpha() == 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(outline, outlineWidth));
    painter.setBrush(Qt::NoBrush);
    // A stroke lies half on each side of its path, so the path moves in by 0.6 to keep the full
    // 1.2 inside the widget.
    const double inset = outlineWidth / 2;
    const QRectF shape = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    // At a height of 38 the inset shape is 36.8 high, so the radius becomes 18.4 instead of 19.
    const double radius = std::min(outlineRadius, shape.height() / 2);
    painter.drawRoundedRect(shape, radius, radius);
}

} // namespace tarvish
