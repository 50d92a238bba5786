#pragma once

#include "Tarvish/HUD/HUDModel.h"
#include "Tarvish/HUD/HUDWindow.h"
#include "TarvishCore/Platform/MotionPreference.h"
#include "TarvishCore/Support/Clock.h"
#include "TarvishCore/Support/Lifetime.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tarvish {

// Shows the phases of a dictation in the floating HUD: brings the panel in and out, times its
// automatic hide, re-fits the pill as the stages move and flies parked texts into the status item.
// Main thread only; work still pending when the controller goes away does nothing.
class HUDController {
public:
    // Builds the panel for the model; `cancel` is the pill's cancel button.
    using WindowFactory = std::function<std::unique_ptr<HUDWindow>(HUDModel& model, std::function<void()> cancel)>;

    HUDController(Clock& clock, MainThreadExecutor& mainThread, const MotionPreference& motion,
                  const WindowFactory& makeWindow);
    ~HUDController();
    HUDController(const HUDController&) = delete;
    HUDController& operator=(const HUDController&) = delete;

    HUDModel& model() { return model_; }

    // Shows `phase` in place of the current one, and hides it `autoHideSeconds` later when given.
    void show(const HUDPhase& phase, std::optional<double> autoHideSeconds = std::nullopt);
    // Fades the panel out; the phase becomes hidden once it is gone.
    void hide();
    // Runs `task` once the panel shown is on the screen (HUDWindow::afterDrawn).
    void afterDrawn(std::function<void()> task) { panel_->afterDrawn(std::move(task)); }
    // Hides the pill and flies `text` from it into `target` (screen coordinates), then runs
    // `completion` exactly once.
    void flyText(const std::string& text, const HUDRect& target, std::function<void()> completion);

    // Run by the cancel button of hands-free listening.
    std::function<void()> onCancel;

private:
    struct Flight;

    void scale(double from, double to, bool spring);
    void watchProgress();
    void tick(int flight);
    // Runs `task` on the main thread after `delay`, unless the controller is gone by then.
    void after(Clock::Duration delay, Task task);
    // Runs `task` on the main thread next, unless the controller is gone by then.
    void next(Task task);

    Clock& clock_;
    MainThreadExecutor& mainThread_;
    const MotionPreference& motion_;
    HUDModel model_;
    std::unique_ptr<HUDWindow> panel_;
    std::unique_ptr<Timer> hideWork_;
    HUDModel::Subscription modelWatch_;
    HUDProgress watchedProgress_;
    std::map<int, std::unique_ptr<Timer>> delayed_;
    std::map<int, std::unique_ptr<Flight>> flights_;
    int nextWork_ = 0;
    // Queued work finds the controller gone once it is.
    Lifetime lifetime_;
};

} // namespace tarvish
