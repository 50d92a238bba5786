#pragma once

#include "Tarvish/HUD/HUDModel.h"
#include "TarvishCore/Platform/MotionPreference.h"
#include "TarvishCore/Support/Clock.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QHBoxLayout;
class QVariantAnimation;

namespace tarvish {

class BrailleSpinner;
class DoneCheck;
class Elapsed;
class FadingText;
class GlassWave;
class InputBadge;
class PillText;
class StageTrack;
class Timecode;

// The row inside the HUD pill: what the current phase shows, at its ideal size (the controller fits
// the pill to it), outlined in the colour of the running stage. Its buttons write the model directly.
// A phase's message that does not fit the pill on one line takes a second; the row is 38 high unless
// its items need more.
class HUDView final : public QWidget {
public:
    HUDView(HUDModel& model, const Clock& clock, const MotionPreference& motion, std::function<void()> onCancel,
            QWidget* parent = nullptr);
    ~HUDView() override;

    // The outline's colour for the current phase and progress (the drawn one eases towards it).
    QColor edge() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void modelChanged(HUDModel::Field field, bool animated);
    // Builds the items of a phase anew; a phase of the same kind only updates them.
    void rebuild();
    void refresh(bool animated);
    // The message of the phase may take what the pill's greatest width leaves beside the other items.
    void giveTextItsRoom();
    void moveEdgeTo(const QColor& color, bool animated);
    QColor runningStepColor(const QColor& otherwise) const;

    template <typename Item, typename... Arguments>
    Item* add(Arguments&&... arguments);
    PillText* addText(const QString& text, const QFont& font, int maxWidth, int maxLines);
    PillText* addWarning(const QString& text);
    void addDot();

    HUDModel& model_;
    const Clock& clock_;
    const MotionPreference& motion_;
    std::function<void()> onCancel_;
    QHBoxLayout* row_;
    HUDPhase::Kind builtKind_ = HUDPhase::Kind::hidden;
    bool built_ = false;

    // The items of the current phase that change while it stays; null where the phase has none.
    struct Items {
        QPointer<InputBadge> badge;
        QPointer<GlassWave> wave;
        QPointer<Timecode> timecode;
        QPointer<PillText> inCall, note, micSilent;
        QPointer<QAbstractButton> cancel;
        QPointer<BrailleSpinner> spinner;
        QPointer<FadingText> label;
        QPointer<StageTrack> track;
        QPointer<Elapsed> elapsed;
        QPointer<DoneCheck> check;
        QPointer<PillText> text, latency;
        QPointer<QAbstractButton> undo;
    } items_;

    QColor edgeFrom_, edgeTo_;
    QVariantAnimation* edgeFade_;
    HUDModel::Subscription subscription_;
};

} // namespace tarvish
