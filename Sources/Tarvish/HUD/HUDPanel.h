#pragma once

#include "Tarvish/HUD/HUDController.h"
#include "Tarvish/HUD/HUDWindow.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QPropertyAnimation;
class QVariantAnimation;
class QWidget;

namespace tarvish {

class HUDView;

// The HUD's floating window on X11: frameless, above other windows, never activated and never given
// the keyboard focus, so that the text still goes to the field the user dictates into. It carries
// the pill's background and, on top of it, the pill's row.
class HUDPanel final : public HUDWindow {
public:
    HUDPanel(HUDModel& model, const Clock& clock, const MotionPreference& motion, std::function<void()> cancel);
    ~HUDPanel() override;

    // Makes panels for a HUD controller.
    static HUDController::WindowFactory factory(const Clock& clock, const MotionPreference& motion);

    bool isVisible() const override;
    double alpha() const override { return alpha_; }
    void setAlpha(double alpha) override;
    void animateAlpha(double to, double seconds, Easing easing) override;
    void matchAppearance() override;
    void place() override;
    void layout(bool animated) override;
    void orderFront() override;
    void orderOut() override;
    void afterDrawn(std::function<void()> task) override;
    void scale(double from, double to, bool spring) override;
    void resetScale() override;
    HUDPoint pillCenter() const override;
    std::unique_ptr<HUDChip> makeChip(const std::string& text) override;

    // For tests and screenshots: the window, the pill's background and its row.
    QWidget& window() { return *window_; }
    QWidget& pill();
    HUDView& view() { return *view_; }
    double contentScale() const { return scale_; }

private:
    class Background;
    class ScaleEffect;

    void setScale(double scale);
    void updateMask();
    void runAfterDrawn();

    std::unique_ptr<QWidget> window_;
    QWidget* content_;
    Background* pill_;
    HUDView* view_;
    ScaleEffect* scaleEffect_;
    std::vector<std::function<void()>> afterDrawn_;
    QPropertyAnimation* fade_;
    QPropertyAnimation* morph_;
    QVariantAnimation* scaling_;
    double alpha_ = 1;
    double scale_ = 1;
    double cornerRadius_ = 19;
    bool composited_ = true;
};

} // namespace tarvish
