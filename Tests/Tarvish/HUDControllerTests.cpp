/*
 * Checks the HUD controller, and the geometry and spring calculations, without a real window or
 * real time. The controller draws on a fake panel and chip that write what they are asked to do
 * into a shared record, and tests compare that record with the calls they expect, in order. Time
 * moves only when a test advances the virtual clock, and posted work runs only when the manual
 * executor is drained. A test therefore acts on the controller or model, drains or passes time,
 * then takes the log. The geometry and spring tests need none of this and compare computed numbers
 * directly.
 */
#include "Support/FixedMotionPreference.h"
#include "Support/ManualExecutor.h"
#include "Support/VirtualClock.h"
#include "Tarvish/HUD/HUDController.h"
#include "Tarvish/HUD/HUDGeometry.h"
#include "Tarvish/HUD/Spring.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using Log = std::vector<std::string>;

// What the panel was asked to do, in order. It outlives the controller so that tests can see what a
// released controller still did.
struct PanelRecord {
    Log log;
    bool visible = false;
    double alpha = 1;
    // Handed over by the controller through the panel factory. Kept here, it can still be called
    // after the controller is gone.
    std::function<void()> cancel;
    // Grows in step with chipAlphas: entry i of both comes from the same setFrame call.
    std::vector<HUDRect> chipFrames;
    std::vector<double> chipAlphas;

    // Empties the log as it returns it, so the next call sees only what happened since.
    Log take() { return std::exchange(log, {}); }
};

class RecordingChip final : public HUDChip {
public:
    explicit RecordingChip(PanelRecord& record) : record_(record) {}
    HUDSize size() const override { return {260, 34}; }
    // Frames stay out of the log, so log comparisons do not depend on how many animation ticks
    // ran.
    void setFrame(const HUDRect& frame, double alpha) override {
        record_.chipFrames.push_back(frame);
        record_.chipAlphas.push_back(alpha);
    }
    void orderFront() override { record_.log.push_back("chip front"); }
    void orderOut() override { record_.log.push_back("chip out"); }

private:
    PanelRecord& record_;
};

// Keeps its state in the record rather than in itself, so a test can set or read it without
// reaching the panel that the controller was given.
class RecordingPanel final : public HUDWindow {
public:
    explicit RecordingPanel(PanelRecord& record) : record_(record) {}

    bool isVisible() const override { return record_.visible; }
    double alpha() const override { return record_.alpha; }
    void setAlpha(double alpha) override {
        record_.alpha = alpha;
        record_.log.push_back(fmt::format("alpha {}", alpha));
    }
    // Jumps to the final alpha and starts no timer. The wait between a fade and "out" must
    // therefore come from the controller's own scheduling.
    void animateAlpha(double to, double seconds, Easing easing) override {
        record_.alpha = to;
        record_.log.push_back(fmt::format("fade to {} in {}s{}", to, seconds, easing == Easing::easeIn ? " easing in" : ""));
    }
    void matchAppearance() override {}
    void place() override { record_.log.push_back("place"); }
    void layout(bool animated) override { record_.log.push_back(animated ? "layout animated" : "layout"); }
    void orderFront() override {
        record_.visible = true;
        record_.log.push_back("front");
    }
    void orderOut() override {
        record_.visible = false;
        record_.log.push_back("out");
    }
    // Runs the task at once because nothing is drawn here; whatever the controller defers until
    // after drawing lands in the log within the same call.
    void afterDrawn(std::function<void()> task) override { task(); }
    void scale(double from, double to, bool spring) override {
        record_.log.push_back(fmt::format("scale {} to {}{}", from, to, spring ? " spring" : ""));
    }
    void resetScale() override { record_.log.push_back("reset scale"); }
    HUDPoint pillCenter() const override { return {640, 960}; }
    // The chip writes to the panel's record, so the order of calls across the two can be checked
    // in one log.
    std::unique_ptr<HUDChip> makeChip(const std::string& text) override {
        record_.log.push_back("chip " + text);
        return std::make_unique<RecordingChip>(record_);
    }

private:
    PanelRecord& record_;
};

class HUDControllerTest : public ::testing::Test {
protected:
    HUDControllerTest() { controller = makeController(); }

    // The factory has to run during construction: a test calls record.cancel() on a fresh fixture
    // without showing anything first, and an empty std::function would throw. A second call
    // replaces the stored cancel callback with the new controller's.
    std::unique_ptr<HUDController> makeController() {
        return std::make_unique<HUDController>(clock, mainThread, motion, [this](HUDModel&, std::function<void()> cancel) {
            record.cancel = std::move(cancel);
            return std::make_unique<RecordingPanel>(record);
        });
    }

    // Moves virtual time on and runs what fell due, like the main loop would.
    void pass(Clock::Duration duration) {
        // Work already posted runs before time moves, so timers it starts count from the present
        // moment.
        mainThread.runUntilIdle();
        const auto step = 1ms;
        // Small steps let a timer started by one callback fall due at its own time within the same
        // pass. The last step is cut to what remains, so the clock advances by exactly the
        // duration asked for.
        for (Clock::Duration gone{}; gone < duration; gone += step) {
            clock.advance(std::min<Clock::Duration>(step, duration - gone));
            mainThread.runUntilIdle();
        }
    }

    HUDModel& model() { return controller->model(); }

    // Members are destroyed in reverse order, so the controller at the end goes first, while the
    // clock, executor and record it refers to still exist.
    testing::VirtualClock clock;
    testing::ManualExecutor mainThread;
    testing::FixedMotionPreference motion;
    PanelRecord record;
    std::unique_ptr<HUDController> controller;
};

TEST_F(HUDControllerTest, AFreshShowPlacesThePanelAndPopsThePillIn) {
    controller->show(HUDPhase::listening(false));
    EXPECT_EQ(model().phase(), HUDPhase::listening(false));
    // Alpha drops to 0 before "front", so the panel does not flash at full opacity before it fades
    // in.
    EXPECT_EQ(record.take(), (Log{"place", "layout", "alpha 0", "front", "fade to 1 in 0.16s", "scale 0.9 to 1 spring"}));
    mainThread.runUntilIdle();
    EXPECT_EQ(record.take(), Log{"layout"}) << "the follow-up layout after a fresh show is not animated";
    pass(5s);
    EXPECT_TRUE(record.take().empty()) << "no auto-hide was asked for, and a scale to 1 needs no reset";
}

// The one-second pass uses up the first show's queued layout, so the log afterwards holds only
// what the second phase caused: no "place" and no "front".
TEST_F(HUDControllerTest, AnotherPhaseWhileVisibleMorphsThePillInPlace) {
    controller->show(HUDPhase::listening(false));
    pass(1s);
    record.take();
    controller->show(HUDPhase::processing());
    EXPECT_EQ(record.take(), (Log{"alpha 1", "layout animated"}));
    mainThread.runUntilIdle();
    EXPECT_EQ(record.take(), Log{"layout animated"});
}

// Traced from the show: the fade starts at 1500 ms, "out" follows 140 ms later at 1640 ms, and the
// scale is reset by 1700 ms. The phase stays until "out", so the pill keeps its content while it
// fades.
TEST_F(HUDControllerTest, AnAutoHideFadesThePanelOutAndHidesThePhaseOnceItIsGone) {
    controller->show(HUDPhase::done("好了"), 1.5);
    pass(1499ms);
    record.take();
    EXPECT_EQ(model().phase(), HUDPhase::done("好了"));
    pass(1ms);
    EXPECT_EQ(record.take(), (Log{"fade to 0 in 0.14s easing in", "scale 1 to 0.94"}));
    pass(139ms);
    EXPECT_TRUE(record.visible);
    pass(1ms);
    EXPECT_EQ(record.take(), Log{"out"});
    EXPECT_EQ(model().phase(), HUDPhase::hidden());
    pass(60ms);
    EXPECT_EQ(record.take(), Log{"reset scale"}) << "the next appearance starts unscaled";
}

TEST_F(HUDControllerTest, ANewPhaseReplacesThePendingAutoHide) {
    controller->show(HUDPhase::error("不行"), 1.0);
    pass(500ms);
    controller->show(HUDPhase::listening(true));
    pass(3s);
    EXPECT_TRUE(record.visible) << "a phase without an auto-hide stays";
    EXPECT_EQ(model().phase(), HUDPhase::listening(true));

    controller->show(HUDPhase::error("a"), 1.0);
    pass(800ms);
    // At the first check 1500 ms have gone since this show and 2300 ms since the one before, well
    // past the replaced 1 s. At the second check 2200 ms have gone, past the 2 s delay plus the
    // 140 ms fade.
    controller->show(HUDPhase::saved("b"), 2.0);
    pass(1500ms);
    EXPECT_EQ(model().phase(), HUDPhase::saved("b")) << "the replaced auto-hide no longer applies";
    pass(700ms);
    EXPECT_EQ(model().phase(), HUDPhase::hidden());
}

TEST_F(HUDControllerTest, HidingWhileOffScreenOnlySetsThePhase) {
    model().setPhase(HUDPhase::done("x"));
    controller->hide();
    EXPECT_EQ(model().phase(), HUDPhase::hidden());
    EXPECT_TRUE(record.take().empty());
}

// The new phase comes 70 ms into the 140 ms fade. The pending end of the fade must no longer order
// the panel out, yet the scale reset still has to run, because the shrink had already begun.
TEST_F(HUDControllerTest, APhaseShownDuringTheFadeKeepsThePanelOnScreen) {
    controller->show(HUDPhase::listening(false));
    pass(1s);
    controller->hide();
    pass(70ms);
    record.take();
    controller->show(HUDPhase::processing());
    EXPECT_EQ(record.take(), (Log{"alpha 1", "layout animated"})) << "not a fresh show: the panel is still visible";
    pass(1s);
    EXPECT_TRUE(record.visible);
    EXPECT_EQ(model().phase(), HUDPhase::processing());
    EXPECT_EQ(record.take(), (Log{"layout animated", "reset scale"}));
}

TEST_F(HUDControllerTest, AShowAfterTheFadeIsFreshAgain) {
    controller->show(HUDPhase::listening(false));
    controller->hide();
    pass(1s);
    record.take();
    controller->show(HUDPhase::command());
    EXPECT_EQ(record.take().front(), "place") << "placed again on the screen that now holds the mouse";
}

// The level pushed while listening survives the change to command mode, while processing clears
// all 18 bars.
TEST_F(HUDControllerTest, TheMeterStartsFlatWithEveryPhaseButRecording) {
    controller->show(HUDPhase::listening(false));
    model().push(1);
    controller->show(HUDPhase::command());
    EXPECT_GT(model().levels().back(), 0) << "command mode records too";
    controller->show(HUDPhase::processing());
    EXPECT_EQ(model().levels(), std::vector<float>(18, 0.0f));
}

TEST_F(HUDControllerTest, ProgressChangesRefitThePillOnlyWhileProcessingIsShown) {
    model().beginProgress(allHUDSteps(), false);
    mainThread.runUntilIdle();
    EXPECT_TRUE(record.take().empty()) << "off screen";

    controller->show(HUDPhase::listening(false));
    mainThread.runUntilIdle();
    record.take();
    model().finish(HUDStep::voice);
    mainThread.runUntilIdle();
    EXPECT_TRUE(record.take().empty()) << "listening is shown";

    // Draining here removes the follow-up layout of the show itself, so the layout seen later can
    // only come from the progress change.
    controller->show(HUDPhase::processing());
    mainThread.runUntilIdle();
    record.take();
    model().finish(HUDStep::recognize);
    EXPECT_TRUE(record.log.empty()) << "the layout is queued, not run inside the change";
    mainThread.runUntilIdle();
    EXPECT_EQ(record.take(), Log{"layout animated"});
    model().finish(HUDStep::recognize);
    mainThread.runUntilIdle();
    EXPECT_TRUE(record.take().empty()) << "an unchanged progress does not re-measure";
}

TEST_F(HUDControllerTest, AWarningThatComesOrGoesWhileRecordingRefitsThePill) {
    model().setMicSilent(true);
    mainThread.runUntilIdle();
    EXPECT_TRUE(record.take().empty()) << "off screen";
    controller->show(HUDPhase::listening(false));
    mainThread.runUntilIdle();
    record.take();
    // The first change takes back the warning set off screen, so the loop covers one that goes as
    // well as ones that come.
    for (const auto& change : std::vector<std::function<void()>>{
             [&] { model().setMicSilent(false); }, [&] { model().setInCall(true); },
             [&] { model().setNote(std::string("声纹还在学习中")); }}) {
        change();
        EXPECT_TRUE(record.log.empty()) << "the layout is queued, not run inside the change";
        mainThread.runUntilIdle();
        EXPECT_EQ(record.take(), Log{"layout animated"});
    }
}

// Covers two kinds of leftover work: first a queued layout and a running auto-hide, then the end
// of a fade already under way. The log is emptied after each reset, so only calls made after
// destruction would show.
TEST_F(HUDControllerTest, WorkPendingWhenTheControllerGoesDoesNothing) {
    controller->show(HUDPhase::done("x"), 1.0);
    controller->model().beginProgress(allHUDSteps(), false);
    controller.reset();
    record.take();
    pass(3s);
    EXPECT_TRUE(record.log.empty());
    // The callback outlives the controller it was made for, so it must cope with that controller
    // being gone.
    record.cancel();

    controller = makeController();
    controller->show(HUDPhase::done("x"));
    pass(1s);
    controller->hide();
    controller.reset();
    record.take();
    pass(1s);
    EXPECT_TRUE(record.log.empty()) << "the end of the fade";
}

// The first press has no handler and must do nothing. The handler is set after the callback was
// made, so it has to be looked up at the press, not captured at construction.
TEST_F(HUDControllerTest, TheCancelButtonRunsOnCancelWhenSet) {
    record.cancel();
    int cancelled = 0;
    controller->onCancel = [&] { ++cancelled; };
    record.cancel();
    EXPECT_EQ(cancelled, 1);
}

TEST_F(HUDControllerTest, AParkedTextFliesFromThePillIntoTheTargetAndCompletesOnce) {
    controller->show(HUDPhase::noField());
    pass(1s);
    record.take();
    int completed = 0;
    const HUDRect statusItem{1200, 0, 24, 24};
    controller->flyText("一段话", statusItem, [&] { ++completed; });
    EXPECT_EQ(record.take(), (Log{"fade to 0 in 0.14s easing in", "scale 1 to 0.94", "chip 一段话", "chip front"}));
    ASSERT_EQ(record.chipFrames.size(), 1u);
    EXPECT_EQ(record.chipFrames[0], (HUDRect{640 - 130, 960 - 17, 260, 34})) << "the chip starts on the pill";

    // At 60 frames a second the 54 frames expected below take 0.9 s, which falls between the two
    // checks at 880 ms and 980 ms.
    pass(880ms);
    EXPECT_EQ(completed, 0);
    pass(100ms);
    EXPECT_EQ(completed, 1);
    const HUDRect last = record.chipFrames.back();
    EXPECT_EQ(last.center(), statusItem.center());
    EXPECT_NEAR(last.width, 260 * 0.15, 1e-9);
    EXPECT_EQ(last.height, 6) << "34 × 0.15 is below the least height";
    EXPECT_NEAR(record.chipAlphas.back(), 0.3, 1e-9);
    const size_t frames = record.chipFrames.size();
    EXPECT_GE(frames, 54u) << "one frame every 1/60 s";
    pass(1s);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(record.chipFrames.size(), frames) << "the timer stopped itself";
    const Log log = record.take();
    EXPECT_EQ(std::count(log.begin(), log.end(), "chip out"), 1);
    EXPECT_EQ(model().phase(), HUDPhase::hidden());
}

// 17 ms is just over one 1/60 s tick. Nothing was shown beforehand, so the flight must also
// complete with the panel off screen.
TEST_F(HUDControllerTest, WithReducedMotionTheChipArrivesAtOnce) {
    motion.reduce = true;
    int completed = 0;
    controller->flyText("x", {0, 0, 10, 10}, [&] { ++completed; });
    pass(17ms);
    EXPECT_EQ(completed, 1);
    EXPECT_EQ(record.chipFrames.back().center(), (HUDPoint{5, 5}));
}

// y grows downwards. The second screen starts at (1280, 30), so its origin must be added: x is
// 1920 and y is 922.
TEST(HUDGeometry, ThePanelSitsCentredJustAboveTheBottomOfTheVisibleFrame) {
    EXPECT_EQ(HUDGeometry::panelFrame({0, 0, 1280, 1024}), (HUDRect{320, 1024 - 12 - 96, 640, 96}));
    EXPECT_EQ(HUDGeometry::panelFrame({1280, 30, 1920, 1000}), (HUDRect{1280 + 960 - 320, 30 + 1000 - 108, 640, 96}));
}

TEST(HUDGeometry, ThePillIsCentredCappedAndRoundedAtMost19) {
    struct Case {
        HUDSize fitting;
        HUDRect frame;
        double radius;
    };
    // Within the 640 × 96 panel the pill keeps 16 from the bottom and at least 16 from each side,
    // so a width of 900 is cut to 608. The radius is half the height up to 19: a height of 20
    // gives 10, while 60 would give 30 and is capped.
    const Case cases[] = {
        {{200, 38}, {220, 96 - 16 - 38, 200, 38}, 19},
        {{900, 38}, {16, 42, 608, 38}, 19},
        {{300, 20}, {170, 60, 300, 20}, 10},
        {{300, 60}, {170, 20, 300, 60}, 19},
    };
    for (const Case& c : cases) {
        const auto layout = HUDGeometry::pillLayout(c.fitting);
        EXPECT_EQ(layout.frame, c.frame);
        EXPECT_EQ(layout.cornerRadius, c.radius);
    }
}

// The path is a quadratic curve whose control point lies 35 % of the way across and 120 above the
// higher end, here (810, -110). Halfway, the weights 0.25, 0.5 and 0.25 put the centre at (855,
// 172.5). Width falls linearly with the eased progress, alpha with its square.
TEST(HUDGeometry, TheChipRisesAboveBothEndsBeforeItDrops) {
    const ChipFlight flight({600, 900}, {1200, 10}, {260, 34});
    EXPECT_EQ(flight.control(), (HUDPoint{600 + 600 * 0.35, 10 - 120}));
    const auto middle = flight.at(0.5);
    EXPECT_NEAR(middle.frame.center().x, 0.25 * 600 + 0.5 * 810 + 0.25 * 1200, 1e-9);
    EXPECT_NEAR(middle.frame.center().y, 0.25 * 900 + 0.5 * -110 + 0.25 * 10, 1e-9);
    EXPECT_NEAR(middle.frame.width, 260 * (1 - 0.85 * 0.5), 1e-9);
    EXPECT_NEAR(middle.alpha, 1 - 0.7 * 0.25, 1e-9);
    EXPECT_NEAR(flight.at(0.25).alpha, 1 - 0.7 * 0.125 * 0.125, 1e-9) << "eased in: 2r² before the middle";

    // Shrinking to 15 % would give 3 × 1.5, so both minimums apply.
    const ChipFlight tiny({0, 0}, {100, 0}, {20, 10});
    EXPECT_EQ(tiny.at(1).frame.width, 8) << "the chip never shrinks below 8 × 6";
    EXPECT_EQ(tiny.at(1).frame.height, 6);
}

TEST(Spring, SettlesOnItsTargetAfterOvershootingIt) {
    const Spring pop = Spring::physical(0.8, 260, 14);
    EXPECT_DOUBLE_EQ(pop.value(0), 0);
    double highest = 0;
    // Sampling each millisecond is fine enough for the peak, since the curve is flat there and the
    // tolerance is 0.002.
    for (double t = 0; t < pop.settlingDuration(); t += 0.001) highest = std::max(highest, pop.value(t));
    // Damping ratio 14 / (2√(260 × 0.8)) ≈ 0.485 overshoots by e^(−ζπ/√(1−ζ²)) ≈ 17.5 %.
    EXPECT_NEAR(highest, 1.175, 0.002);
    EXPECT_NEAR(pop.value(pop.settlingDuration()), 1, 1e-3);
    EXPECT_GT(pop.settlingDuration(), 0.5);
    EXPECT_LT(pop.settlingDuration(), 1.5);
}

// A state holds the distance from the target and the speed, so an offset of -1 is value 0 and 1 +
// offset is the value. Ten steps of 0.01 s must match one evaluation at 0.1 s to 1e-12, which
// calls for an exact solution per step; approximate integration would drift further.
TEST(Spring, StepsContinueTheSameMotion) {
    const Spring bars = Spring::response(0.18, 0.8);
    Spring::State stepped{-1, 0};
    for (int i = 0; i < 10; ++i) stepped = bars.advance(stepped, 0.01);
    EXPECT_NEAR(1 + stepped.offset, bars.value(0.1), 1e-12);
    const Spring::State moving = bars.advance({0, 5}, 0.05);
    EXPECT_GT(moving.offset, 0) << "a value already moving keeps its speed for a while";
}

} // namespace
} // namespace tarvish
