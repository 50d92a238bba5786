#pragma once

#include "Tarvish/HUD/HUDModel.h"
#include "Tarvish/HUD/Spring.h"
#include "TarvishCore/Support/Clock.h"

#include <QColor>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <map>
#include <vector>

class QTimer;
class QVariantAnimation;

namespace tarvish {

// The small views the HUD pill is built from. Those that change with time redraw only themselves,
// on their own schedule, while they are on screen.

// The level meter: one bar per level, the oldest on the left, each springing to its new height.
class GlassWave final : public QWidget {
public:
    explicit GlassWave(const std::vector<float>& levels, QWidget* parent = nullptr);

    void setLevels(const std::vector<float>& levels);
    // The levels the bars stand at now, on their way to the latest ones.
    std::vector<double> shownLevels() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void step();

    struct Bar {
        double value;
        double velocity;
        double target;
    };
    std::vector<Bar> bars_;
    Spring spring_;
    QTimer* frames_;
    QElapsedTimer sinceStep_;
};

// The recording lamp, blinking once a second in step with the clock.
class RecLamp final : public QWidget {
public:
    explicit RecLamp(const Clock& clock, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {8, 8}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Clock& clock_;
};

// The recording time, minutes and seconds.
class Timecode final : public QWidget {
public:
    Timecode(const Clock& clock, Clock::TimePoint start, QWidget* parent = nullptr);
    void setStart(Clock::TimePoint start);
    QString text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void tick();

    const Clock& clock_;
    Clock::TimePoint start_;
    QString shown_;
};

// A turning braille dot, in the colour the pill gives it.
class BrailleSpinner final : public QWidget {
public:
    explicit BrailleSpinner(const Clock& clock, QWidget* parent = nullptr);
    void setColor(const QColor& color);
    QString frame() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Clock& clock_;
    QColor color_;
};

// One segment per stage: an empty track, a sliding light while the stage runs, full when done.
class StageTrack final : public QWidget {
public:
    StageTrack(const Clock& clock, const HUDProgress& progress, QWidget* parent = nullptr);
    // A change that is `animated` fades each segment to its new state over 0.25 s.
    void setProgress(const HUDProgress& progress, bool animated);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // How much of a layer shows, easing from one value to another.
    struct Fade {
        double from = 0, to = 0;
        qint64 startedAt = 0;
        double at(qint64 now) const;
        void moveTo(double target, qint64 now, bool animated);
    };
    struct Segment {
        Fade done, active;
    };

    const Clock& clock_;
    HUDProgress progress_;
    std::map<HUDStep, Segment> segments_;
    QElapsedTimer animationClock_;
};

// The processing seconds, invisible during the first one.
class Elapsed final : public QWidget {
public:
    Elapsed(const Clock& clock, Clock::TimePoint start, QWidget* parent = nullptr);
    void setStart(Clock::TimePoint start);
    QString text() const;
    double textOpacity() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const Clock& clock_;
    Clock::TimePoint start_;
};

// The completion check: a green disc with a white tick that pops in while a ring spreads and fades.
// Built `still`, it shows the disc and the tick at once and never moves.
class DoneCheck final : public QWidget {
public:
    DoneCheck(bool still, QWidget* parent = nullptr);
    ~DoneCheck() override;

    bool isStill() const { return still_; }
    bool hasPopped() const;
    QSize sizeHint() const override { return {15, 15}; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    class Layers;
    void placeLayers();
    // How far the disc and the tick have popped (1 is full size) and the ring has spread (0 to 1).
    double poppedAmount() const;
    double spreadAmount() const;

    bool still_;
    bool started_ = false;
    // The ring spreads beyond the check's box, so the layers draw in a larger view on top of it.
    QPointer<Layers> layers_;
    Spring popSpring_;
    QVariantAnimation* pop_;
    QVariantAnimation* spread_;
};

// The kind of the current input device, as an emoji.
class InputBadge final : public QWidget {
public:
    explicit InputBadge(const QString& emoji, QWidget* parent = nullptr);
    void setEmoji(const QString& emoji);
    const QString& emoji() const { return emoji_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString emoji_;
};

// The chip that flies a text that found no field into the status item.
class FlyingChip final : public QWidget {
public:
    explicit FlyingChip(const QString& text, QWidget* parent = nullptr);
    static constexpr QSize chipSize{260, 34};
    // The text as it fits on the chip.
    QString shownText() const;
    QSize sizeHint() const override { return chipSize; }
    void setTranslucent(bool translucent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF textBox() const;

    QString text_;
    bool translucent_ = true;
};

} // namespace tarvish
