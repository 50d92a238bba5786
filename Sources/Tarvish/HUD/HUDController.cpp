#include "Tarvish/HUD/HUDController.h"

#include <algorithm>
#include <chrono>

namespace tarvish {

namespace {

Clock::Duration seconds(double value) {
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<double>(value));
}

constexpr double fadeInSeconds = 0.16;
constexpr double fadeOutSeconds = 0.14;
constexpr double scaleResetSeconds = 0.2;
constexpr double flightSeconds = 0.9;
constexpr double reducedFlightSeconds = 0.01;
constexpr Clock::Duration flightFrame = std::chrono::nanoseconds(1'000'000'000 / 60);

} // namespace

struct HUDController::Flight {
    std::unique_ptr<HUDChip> chip;
    ChipFlight path;
    Clock::TimePoint start;
    double duration;
    std::function<void()> completion;
    std::unique_ptr<Timer> timer;
};

HUDController::HUDController(Clock& clock, MainThreadExecutor& mainThread, const MotionPreference& motion,
                             const WindowFactory& makeWindow)
    : clock_(clock), mainThread_(mainThread), motion_(motion), model_(clock) {
    panel_ = makeWindow(model_, lifetime_.guard([this] {
        if (onCancel) onCancel();
    }));
    watchedProgress_ = model_.progress();
    modelWatch_ = model_.observe([this](HUDModel::Field field, bool) {
        if (field == HUDModel::Field::progress) watchProgress();
        // A warning or note that comes or goes changes the row's width; the pill follows it once drawn.
        if (field == HUDModel::Field::inCall || field == HUDModel::Field::micSilent || field == HUDModel::Field::note)
            next([this] {
                if (panel_->isVisible()) panel_->layout(true);
            });
    });
}

HUDController::~HUDController() = default;

void HUDController::show(const HUDPhase& phase, std::optional<double> autoHideSeconds) {
    hideWork_.reset();
    panel_->matchAppearance();
    const bool fresh = !panel_->isVisible() || model_.phase().kind() == HUDPhase::Kind::hidden;
    model_.setPhase(phase);
    if (phase.kind() != HUDPhase::Kind::listening && phase.kind() != HUDPhase::Kind::command) model_.resetLevels();
    if (fresh) {
        panel_->place();
        panel_->layout(false);
        panel_->setAlpha(0);
        panel_->orderFront();
        panel_->animateAlpha(1, fadeInSeconds, HUDWindow::Easing::linear);
        scale(0.9, 1, true);
    } else {
        // Also ends a fade-out that a hide started, so that its end leaves the panel on screen.
        panel_->setAlpha(1);
        panel_->layout(true);
    }
    // By then the pill has drawn the new phase and can take its final width.
    next([this, fresh] { panel_->layout(!fresh); });
    if (autoHideSeconds)
        hideWork_ = clock_.schedule(seconds(*autoHideSeconds), false, mainThread_, [this] { hide(); });
}

void HUDController::hide() {
    hideWork_.reset();
    if (!panel_->isVisible()) {
        model_.setPhase(HUDPhase::hidden());
        return;
    }
    panel_->animateAlpha(0, fadeOutSeconds, HUDWindow::Easing::easeIn);
    scale(1, 0.94, false);
    after(seconds(fadeOutSeconds), [this] {
        // A show during the fade has set the alpha back to 1 and keeps the panel.
        if (panel_->alpha() != 0) return;
        panel_->orderOut();
        model_.setPhase(HUDPhase::hidden());
    });
}

void HUDController::flyText(const std::string& text, const HUDRect& target, std::function<void()> completion) {
    const HUDPoint from = panel_->pillCenter();
    hide();
    auto chip = panel_->makeChip(text);
    const HUDSize size = chip->size();
    auto flight = std::make_unique<Flight>(Flight{std::move(chip), ChipFlight(from, target.center(), size), clock_.now(),
                                                  motion_.reduceMotion() ? reducedFlightSeconds : flightSeconds,
                                                  std::move(completion), nullptr});
    flight->chip->setFrame(HUDRect::centered(from, size), 1);
    flight->chip->orderFront();
    const int id = nextWork_++;
    flight->timer = clock_.schedule(flightFrame, true, mainThread_, [this, id] { tick(id); });
    flights_.emplace(id, std::move(flight));
}

void HUDController::tick(int id) {
    auto found = flights_.find(id);
    if (found == flights_.end()) return;
    Flight& flight = *found->second;
    const double progress =
        std::min(std::chrono::duration<double>(clock_.now() - flight.start).count() / flight.duration, 1.0);
    const ChipFlight::Frame frame = flight.path.at(progress);
    flight.chip->setFrame(frame.frame, frame.alpha);
    if (progress < 1) return;
    // Out of the table first, so that a completion that flies another text finds a consistent state.
    std::unique_ptr<Flight> finished = std::move(found->second);
    flights_.erase(found);
    finished->timer->cancel();
    finished->chip->orderOut();
    if (finished->completion) finished->completion();
}

void HUDController::scale(double from, double to, bool spring) {
    panel_->scale(from, to, spring);
    // The next appearance starts unscaled.
    if (to != 1) after(seconds(scaleResetSeconds), [this] { panel_->resetScale(); });
}

void HUDController::watchProgress() {
    if (model_.progress() == watchedProgress_) return;
    watchedProgress_ = model_.progress();
    // Queued, so that the pill has drawn the new progress before it is measured.
    next([this] {
        if (panel_->isVisible() && model_.phase().kind() == HUDPhase::Kind::processing) panel_->layout(true);
    });
}

void HUDController::after(Clock::Duration delay, Task task) {
    const int id = nextWork_++;
    delayed_.emplace(id, clock_.schedule(delay, false, mainThread_, [this, id, task = std::move(task)] {
        // Out of the table before the task runs; the task stays alive in this closure meanwhile.
        auto timer = std::move(delayed_.at(id));
        delayed_.erase(id);
        task();
    }));
}

void HUDController::next(Task task) {
    mainThread_.post(lifetime_.guard(std::move(task)));
}

} // namespace tarvish
