/*
 * Draws the small pieces of the HUD pill with QPainter. The lamp, spinner, stage track and
 * processing seconds work out their look from a clock while painting, so a late timer tick delays
 * a frame but adds no drift; the recording time caches its text on a tick instead. The level meter
 * runs its own timer until its bars rest, and the completion check plays two Qt animations through
 * a sibling widget. A setter whose change alters the size hint also calls updateGeometry, so that
 * the surrounding layout measures again.
 */
#include "Tarvish/HUD/HUDIndicators.h"

#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/DesignSystem/Material.h"
#include "Tarvish/DesignSystem/Motion.h"
#include "Tarvish/DesignSystem/Symbols.h"
#include "Tarvish/HUD/HUDPalette.h"
#include "Tarvish/HUD/HUDReadouts.h"
#include "TarvishCore/Support/Localization.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include <cmath>

namespace tarvish {

namespace {

// Runs `tick` (by default, redraws `widget`) every `milliseconds` while the widget is on screen.
class RedrawSchedule final : public QObject {
public:
    // The widget is the QObject parent, so the schedule and its timer end with it. A widget that
    // is already visible gets no further Show event, which is why the timer is also started here.
    RedrawSchedule(QWidget& widget, int milliseconds, std::function<void()> tick = {}) : QObject(&widget) {
        timer_.setInterval(milliseconds);
        if (!tick) tick = [&widget] { widget.update(); };
        connect(&timer_, &QTimer::timeout, this, std::move(tick));
        widget.installEventFilter(this);
        if (widget.isVisible()) timer_.start();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) timer_.start();
        if (event->type() == QEvent::Hide) timer_.stop();
        // False lets the event go on to the widget, whose own show and hide handling still runs.
        return false;
    }

private:
    QTimer timer_;
};

void redrawEvery(QWidget& widget, int milliseconds, std::function<void()> tick = {}) {
    // Not a leak: the constructor makes the widget the owner.
    new RedrawSchedule(widget, milliseconds, std::move(tick));
}

void fillCapsule(QPainter& painter, const QRectF& box, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const double radius = std::min(box.width(), box.height()) / 2;
    painter.drawRoundedRect(box, radius, radius);
}

QSize ceilSize(double width, double height) {
    // Rounds up, since a hint cut to whole pixels would clip the drawing: a width of 22.5 becomes
    // 23.
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

QString qtext(const std::string& text) { return QString::fromStdString(text); }

constexpr double barWidth = 2.5;
constexpr double barGap = 2.5;
constexpr double waveHeight = 20;

} // namespace

GlassWave::GlassWave(const std::vector<float>& levels, QWidget* parent)
    : QWidget(parent), spring_(Spring::response(0.18, 0.8)), frames_(new QTimer(this)) {
    // Bars start at rest on their levels, so nothing moves until setLevels gives new targets.
    for (float level : levels) bars_.push_back({level, 0, level});
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    frames_->setInterval(16);
    connect(frames_, &QTimer::timeout, this, [this] { step(); });
    redrawOnAppearanceChange(*this);
}

void GlassWave::setLevels(const std::vector<float>& levels) {
    // With another number of bars there is no pairing of old and new, so the bars are rebuilt at
    // rest on the new levels without animation.
    if (levels.size() != bars_.size()) {
        bars_.clear();
        for (float level : levels) bars_.push_back({level, 0, level});
        updateGeometry();
        update();
        return;
    }
    // Only the target changes. Value and velocity carry over, so a bar caught in mid-move bends
    // towards the new level without a jump.
    for (size_t i = 0; i < levels.size(); ++i) bars_[i].target = levels[i];
    if (!frames_->isActive()) {
        // Restarted after a rest, or the first step would count the idle time as movement. While
        // the timer runs, step() keeps this clock going itself.
        sinceStep_.start();
        frames_->start();
    }
}

std::vector<double> GlassWave::shownLevels() const {
    std::vector<double> shown;
    for (const Bar& bar : bars_) shown.push_back(bar.value);
    return shown;
}

void GlassWave::step() {
    // A tick that comes 200 ms late advances the springs by 50 ms only, so a stall does not make
    // the bars leap.
    const double seconds = std::min(sinceStep_.restart() / 1000.0, 0.05);
    bool moving = false;
    for (Bar& bar : bars_) {
        // The spring works on the distance from the target. A bar at 0.2 heading for 0.8 passes in
        // -0.6; if -0.1 comes back, the bar stands at 0.7.
        Spring::State next = spring_.advance({bar.value - bar.target, bar.velocity}, seconds);
        // Both limits count: a bar swinging through its target has almost no offset but is still
        // fast, and must not be stopped there.
        if (std::abs(next.offset) > 1e-3 || std::abs(next.velocity) > 1e-2) moving = true;
        else next = {0, 0}; // at rest on the target
        bar.value = bar.target + next.offset;
        bar.velocity = next.velocity;
    }
    // One moving bar keeps the timer alive for the whole meter. Once stopped, it is started again
    // by setLevels.
    if (!moving) frames_->stop();
    update();
}

QSize GlassWave::sizeHint() const {
    const double count = static_cast<double>(bars_.size());
    // Five bars need 5 * 2.5 + 4 * 2.5 = 22.5, rounded up to 23. The max keeps an empty meter at
    // width 0 rather than -2.5.
    return ceilSize(count * barWidth + std::max(0.0, count - 1) * barGap, waveHeight);
}

void GlassWave::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = Foreground::primary().resolved();
    for (size_t i = 0; i < bars_.size(); ++i) {
        // A spring may swing past its target, so a value below 0 is raised here and an opacity
        // above 1 is cut below.
        const auto bar = HUDReadouts::waveBar(std::max(0.0, bars_[i].value));
        const QRectF box(static_cast<double>(i) * (barWidth + barGap), (waveHeight - bar.height) / 2, barWidth, bar.height);
        fillCapsule(painter, box, withOpacity(primary, std::min(1.0, bar.opacity)));
    }
}

RecLamp::RecLamp(const Clock& clock, QWidget* parent) : QWidget(parent), clock_(clock) {
    setFixedSize(8, 8);
    redrawEvery(*this, 500);
}

void RecLamp::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(DS::rec().resolved(), HUDReadouts::recLampOpacity(clock_.now())));
    painter.drawEllipse(QRectF(0, 0, 8, 8));
}

// text() reads clock_ and start_, so both must stay declared before shown_ in the class.
Timecode::Timecode(const Clock& clock, Clock::TimePoint start, QWidget* parent)
    : QWidget(parent), clock_(clock), start_(start), shown_(text()) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    redrawEvery(*this, 250, [this] { tick(); });
    redrawOnAppearanceChange(*this);
}

void Timecode::setStart(Clock::TimePoint start) {
    start_ = start;
    tick();
}

QString Timecode::text() const { return qtext(HUDReadouts::timecode(start_, clock_.now())); }

void Timecode::tick() {
    const QString now = text();
    // The width changes only when the minutes gain a digit.
    if (now.size() != shown_.size()) updateGeometry();
    // sizeHint and paintEvent both use this copy rather than the clock, so the width asked for and
    // the text drawn agree even if a second turns in between.
    shown_ = now;
    update();
}

QSize Timecode::sizeHint() const {
    return ceilSize(tabularWidth(font(), shown_), QFontMetricsF(font()).height());
}

void Timecode::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(DS::ink2().resolved());
    drawTabular(painter, rect(), Qt::AlignLeft, shown_);
}

BrailleSpinner::BrailleSpinner(const Clock& clock, QWidget* parent) : QWidget(parent), clock_(clock) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    redrawEvery(*this, 80);
}

void BrailleSpinner::setColor(const QColor& color) {
    color_ = color;
    update();
}

QString BrailleSpinner::frame() const {
    return qtext(HUDReadouts::spinnerFrames()[HUDReadouts::spinnerFrame(clock_.now())]);
}

// The fixed width of 10 keeps the neighbours still while the frames change.
QSize BrailleSpinner::sizeHint() const { return ceilSize(10, QFontMetricsF(font()).height()); }

void BrailleSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(color_);
    painter.drawText(rect(), Qt::AlignCenter, frame());
}

namespace {
constexpr double segmentWidth = 18;
constexpr double segmentHeight = 4;
constexpr double segmentGap = 3;
constexpr double sliderWidth = 7;
constexpr qint64 stageFadeMilliseconds = 250;
} // namespace

double StageTrack::Fade::at(qint64 now) const {
    // Clamped, so the fade holds at its end value after 250 ms. A fade started at 1000 is halfway
    // through its time at 1125; the easing then decides how much shows.
    const double progress = std::clamp(static_cast<double>(now - startedAt) / stageFadeMilliseconds, 0.0, 1.0);
    return from + (to - from) * Motion::easeOut().valueForProgress(progress);
}

void StageTrack::Fade::moveTo(double target, qint64 now, bool animated) {
    // Repeating the current target leaves a running fade alone instead of starting it over.
    if (target == to) return;
    // Must come before the two assignments below, because at() reads the old end value and start
    // time. A fade reversed halfway thus continues from what is on screen; without animation both
    // ends are equal and the target shows at once.
    from = animated ? at(now) : target;
    to = target;
    startedAt = now;
}

StageTrack::StageTrack(const Clock& clock, const HUDProgress& progress, QWidget* parent)
    : QWidget(parent), clock_(clock) {
    // Has to run before setProgress below, which takes its fade times from this clock.
    animationClock_.start();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Every display frame, up to 30 a second.
    redrawEvery(*this, 33);
    setProgress(progress, false);
    redrawOnAppearanceChange(*this);
}

void StageTrack::setProgress(const HUDProgress& progress, bool animated) {
    // Compared before progress_ is overwritten; only a change of steps alters the width.
    const bool newSteps = progress.steps != progress_.steps;
    progress_ = progress;
    const qint64 now = animationClock_.elapsed();
    for (HUDStep step : progress_.steps) {
        // A step not seen before gets a new segment with both layers at 0. Segments of steps that
        // drop out stay in the map.
        Segment& segment = segments_[step];
        const bool done = progress_.done.contains(step);
        segment.done.moveTo(done ? 1 : 0, now, animated);
        // Done wins over active: for a step in both sets the running light fades out while the
        // full colour fades in.
        segment.active.moveTo(!done && progress_.active.contains(step) ? 1 : 0, now, animated);
    }
    setToolTip(qtext(HUDReadouts::stageTooltip(progress_.steps)));
    if (newSteps) updateGeometry();
    update();
}

QSize StageTrack::sizeHint() const {
    const double count = static_cast<double>(progress_.steps.size());
    // Three segments take 3 * 18 + 2 * 3 = 60 by 4.
    return ceilSize(count * segmentWidth + std::max(0.0, count - 1) * segmentGap, segmentHeight);
}

void StageTrack::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qint64 now = animationClock_.elapsed();
    const double slide = HUDReadouts::stageSliderOffset(clock_.now());
    const QColor primary = Foreground::primary().resolved();
    double x = 0;
    for (HUDStep step : progress_.steps) {
        const QRectF box(x, 0, segmentWidth, segmentHeight);
        x += segmentWidth + segmentGap;
        // setProgress has made an entry for each step of progress_, so this lookup adds none.
        const Segment& segment = segments_[step];
        const QColor color = Palette::stepColor(step);
        painter.save();
        QPainterPath capsule;
        capsule.addRoundedRect(box, segmentHeight / 2, segmentHeight / 2);
        // Cuts the sliding light off at the segment's rounded ends wherever its offset puts it.
        painter.setClipPath(capsule);
        fillCapsule(painter, box, withOpacity(primary, 0.14));
        if (const double active = segment.active.at(now); active > 0) {
            fillCapsule(painter, box, withOpacity(color, 0.35 * active));
            fillCapsule(painter, QRectF(box.left() + slide, 0, sliderWidth, segmentHeight), withOpacity(color, active));
        }
        // Painted last, so that at full opacity it covers the track and the light; during the
        // change the layers blend.
        if (const double done = segment.done.at(now); done > 0) fillCapsule(painter, box, withOpacity(color, done));
        painter.restore();
    }
}

Elapsed::Elapsed(const Clock& clock, Clock::TimePoint start, QWidget* parent)
    : QWidget(parent), clock_(clock), start_(start) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    redrawEvery(*this, 100);
    redrawOnAppearanceChange(*this);
}

void Elapsed::setStart(Clock::TimePoint start) {
    start_ = start;
    update();
}

QString Elapsed::text() const { return qtext(HUDReadouts::elapsed(start_, clock_.now())); }

double Elapsed::textOpacity() const { return HUDReadouts::elapsedOpacity(start_, clock_.now()); }

// As wide at the start as when the seconds show, so that the pill does not widen then.
QSize Elapsed::sizeHint() const { return ceilSize(36, QFontMetricsF(font()).height()); }

// Right-aligned in the fixed width, so a longer text grows to the left and its right edge stays
// put.
void Elapsed::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(withOpacity(DS::ink2().resolved(), textOpacity()));
    drawTabular(painter, rect(), Qt::AlignRight, text());
}

// The check's layers, centred on the check's box and large enough for the spread ring.
class DoneCheck::Layers final : public QWidget {
public:
    static constexpr int side = 33; // room for the ring at 2.2 times the check's 15

    // `parent` is the check's own parent, which makes this a sibling of the check. It keeps a
    // reference to the check and must not outlive it; the check's destructor sees to that.
    Layers(const DoneCheck& check, QWidget* parent) : QWidget(parent), check_(check) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        resize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(side / 2.0, side / 2.0);
        const QColor ok = DS::ok().resolved();
        const double popped = check_.poppedAmount();
        if (!check_.isStill()) {
            const double spread = check_.spreadAmount();
            // The radius runs from 6 to 16.5, half of the 33 side. Drawing 0.75 further in, half
            // the pen's width, keeps the stroke's outer edge inside the widget.
            const double ring = (0.8 + 1.4 * spread) * 7.5;
            painter.setPen(QPen(withOpacity(ok, 0.9 * (1 - spread)), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(centre, ring - 0.75, ring - 0.75);
        }
        // The radius grows from 2.25 to 7.5, the check's own half width. An overshoot to 1.1 gives
        // about 8, which the larger widget has room for.
        const double disc = (0.3 + 0.7 * popped) * 7.5;
        painter.setPen(Qt::NoPen);
        painter.setBrush(ok);
        painter.drawEllipse(centre, disc, disc);
        const double tick = (0.2 + 0.8 * popped) * 8.5;
        drawSymbol(painter, Symbol::checkmark, QRectF(centre.x() - tick / 2, centre.y() - tick / 2, tick, tick),
                   Qt::white, FontWeight::heavy);
    }

private:
    const DoneCheck& check_;
};

DoneCheck::DoneCheck(bool still, QWidget* parent)
    : QWidget(parent), still_(still), popSpring_(Spring::response(0.32, 0.55)), pop_(new QVariantAnimation(this)),
      spread_(new QVariantAnimation(this)) {
    setFixedSize(15, 15);
    // The pop follows the spring, with a slight overshoot, over the spring's own time; the ring eases out.
    pop_->setDuration(Motion::milliseconds(popSpring_.settlingDuration()));
    // This animation runs linearly over the share of the time passed, not the size; poppedAmount
    // turns it into a spring value.
    pop_->setStartValue(0.0);
    pop_->setEndValue(1.0);
    spread_->setDuration(600);
    spread_->setStartValue(0.0);
    spread_->setEndValue(1.0);
    spread_->setEasingCurve(Motion::easeOut());
    for (QVariantAnimation* animation : {pop_, spread_})
        connect(animation, &QVariantAnimation::valueChanged, this, [this] {
            // The layers do not exist before the first show, and the QPointer turns null if the
            // parent deletes them.
            if (layers_) layers_->update();
        });
}

// The parent widget owns the layers, so they would otherwise stay behind with a dangling reference
// to the check. If the parent deleted them first, the pointer is null and this does nothing.
DoneCheck::~DoneCheck() { delete layers_; }

double DoneCheck::poppedAmount() const {
    if (still_) return 1;
    return popSpring_.value(pop_->currentValue().toDouble() * popSpring_.settlingDuration());
}

double DoneCheck::spreadAmount() const { return spread_->currentValue().toDouble(); }

// An animation is Stopped before it starts as well as after it ends; started_ tells the two apart.
bool DoneCheck::hasPopped() const { return still_ || (started_ && pop_->state() == QAbstractAnimation::Stopped); }

void DoneCheck::showEvent(QShowEvent*) {
    // Made on the first show, when there is a parent to hold them. Without a parent nothing is
    // drawn, as the check itself paints nothing.
    if (!layers_ && parentWidget()) layers_ = new Layers(*this, parentWidget());
    placeLayers();
    if (layers_) layers_->show();
    // The animation plays once; a check hidden and shown again does not pop a second time.
    if (still_ || started_) return;
    started_ = true;
    pop_->start();
    spread_->start();
}

void DoneCheck::hideEvent(QHideEvent*) {
    // Qt hides children with their parent but not siblings, so the layers have to be hidden, and
    // likewise moved, by hand.
    if (layers_) layers_->hide();
}

void DoneCheck::moveEvent(QMoveEvent*) { placeLayers(); }

void DoneCheck::placeLayers() {
    if (!layers_) return;
    // Both positions are in the parent's coordinates. The offset is (33 - 15) / 2 = 9, so a check
    // at (40, 10) puts the layers at (31, 1) with the same centre.
    layers_->move(geometry().topLeft() - QPoint((Layers::side - width()) / 2, (Layers::side - height()) / 2));
    layers_->raise();
}

InputBadge::InputBadge(const QString& emoji, QWidget* parent) : QWidget(parent), emoji_(emoji) {
    setFont(systemFont(13));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setToolTip(qtext(L10n::tr("当前输入设备")));
}

void InputBadge::setEmoji(const QString& emoji) {
    emoji_ = emoji;
    // A repaint is enough, because the size hint does not depend on the emoji.
    update();
}

QSize InputBadge::sizeHint() const { return ceilSize(18, QFontMetricsF(font()).height()); }

void InputBadge::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(Foreground::primary().resolved());
    painter.drawText(rect(), Qt::AlignCenter, emoji_);
}

namespace {
constexpr double chipPadding = 12;
constexpr double chipSpacing = 8;
// Measuring and drawing both take their fonts from these functions; a font changed in one place
// only would shift or clip the row.
QFont chipMarkFont() { return systemFont(11, FontWeight::semibold); }
QFont chipTextFont() { return systemFont(12); }
QString notInserted() { return qtext(L10n::tr("未插入")); }
} // namespace

FlyingChip::FlyingChip(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setFixedSize(chipSize);
}

void FlyingChip::setTranslucent(bool translucent) {
    translucent_ = translucent;
    update();
}

// Gives the text's box, from which the mark is placed too. With a mark 40 wide, 188 remain for the
// text. A text of 100 makes a row of 148 starting at 56, so its box starts at 104; a longer one is
// held to 188 and the row starts at the padding, 12.
QRectF FlyingChip::textBox() const {
    const double mark = QFontMetricsF(chipMarkFont()).horizontalAdvance(notInserted());
    const double available = chipSize.width() - 2 * chipPadding - mark - chipSpacing;
    const double text = std::min(available, QFontMetricsF(chipTextFont()).horizontalAdvance(text_));
    // The row is centred in the chip.
    const double left = (chipSize.width() - (mark + chipSpacing + text)) / 2;
    return {left + mark + chipSpacing, 0, text, static_cast<double>(chipSize.height())};
}

QString FlyingChip::shownText() const {
    // Uses the width textBox allows, so a text too long for the chip ends in an ellipsis.
    return QFontMetricsF(chipTextFont()).elidedText(text_, Qt::ElideRight, textBox().width());
}

void FlyingChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    fillCapsule(painter, QRectF(rect()), materialColor(Material::regular, currentColorScheme(), translucent_));
    const QRectF text = textBox();
    const double markWidth = QFontMetricsF(chipMarkFont()).horizontalAdvance(notInserted());
    painter.setFont(chipMarkFont());
    // fillCapsule left the painter without a pen, so a colour must be set before text is drawn.
    painter.setPen(DS::warn().resolved());
    // Steps back from the text box by the gap and the mark's width, which is the left end of the
    // centred row.
    painter.drawText(QRectF(text.left() - chipSpacing - markWidth, 0, markWidth, chipSize.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, notInserted());
    painter.setFont(chipTextFont());
    painter.setPen(Foreground::primary().resolved());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, shownText());
}

} // namespace tarvish
