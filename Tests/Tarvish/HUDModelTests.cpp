/*
 * Checks the HUD's model and its readouts without a window, on a clock that moves only when a test
 * advances it. The fixture's tests change the model through its setters and progress calls, read
 * the state back, and where it matters compare the notifications an observer collected in order.
 * Progress follows one path: beginProgress sets the list of stages, start, finish or
 * engineProgress move them, and the label is worked out from that state. The readout tests need no
 * model: they pass time points, levels or stages to static functions and compare the text or
 * number returned.
 */
#include "Support/VirtualClock.h"
#include "Tarvish/HUD/HUDModel.h"
#include "Tarvish/HUD/HUDReadouts.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using Field = HUDModel::Field;

// One call of the observer. The defaulted comparison lets a test compare the whole vector, so a
// missing, extra or reordered notification fails it as well as a wrong one.
struct Notification {
    Field field;
    bool animated;
    bool operator==(const Notification&) const = default;
};

// The order of the members matters. The clock is built before the model that refers to it, and the
// subscription comes last, so it is destroyed first, while the model and the vector its callback
// writes to still exist.
class HUDModelTest : public ::testing::Test {
protected:
    testing::VirtualClock clock;
    HUDModel model{clock};
    std::vector<Notification> heard;
    HUDModel::Subscription subscription =
        model.observe([this](Field field, bool animated) { heard.push_back({field, animated}); });
};

TEST_F(HUDModelTest, StartsHiddenWithAFlatMeterAndTheDefaultParkReason) {
    EXPECT_EQ(model.phase(), HUDPhase::hidden());
    EXPECT_EQ(model.levels(), std::vector<float>(18, 0.0f));
    EXPECT_EQ(model.parkReason, "没找到输入框 · 已收进状态栏图标");
    EXPECT_EQ(model.progress().started, clock.now());
    EXPECT_EQ(model.recordingStarted, clock.now());
    EXPECT_TRUE(model.progress().steps.empty());
}

TEST_F(HUDModelTest, PhasesAreEqualOnlyWithEqualPayloads) {
    EXPECT_EQ(HUDPhase::listening(true), HUDPhase::listening(true));
    EXPECT_NE(HUDPhase::listening(true), HUDPhase::listening(false));
    EXPECT_EQ(HUDPhase::done("a"), HUDPhase::done("a"));
    EXPECT_NE(HUDPhase::done("a"), HUDPhase::done("b"));
    EXPECT_NE(HUDPhase::done("a"), HUDPhase::error("a"));
    EXPECT_NE(HUDPhase::command(), HUDPhase::processing());
}

// Each new level enters as 0.6 of the pushed value plus 0.4 of the level before it. From silence,
// 1 gives 0.6, another 1 gives 0.6 + 0.24 = 0.84, and a 0 then gives 0.84 * 0.4 = 0.336.
TEST_F(HUDModelTest, LevelsAreSmoothedIntoAWindowOfEighteen) {
    model.push(1.0f);
    EXPECT_FLOAT_EQ(model.levels().back(), 0.6f);
    model.push(1.0f);
    EXPECT_FLOAT_EQ(model.levels().back(), 0.6f + 0.6f * 0.4f);
    model.push(0.0f);
    EXPECT_FLOAT_EQ(model.levels().back(), 0.84f * 0.4f);
    EXPECT_EQ(model.levels().size(), 18u);
    // Thirty pushes are more than the window of 18 holds, so the three earlier levels have dropped
    // out. The front is now the 13th of these pushes, where the old difference from 0.5 has shrunk
    // by 0.4 thirteen times, far below the tolerance.
    for (int i = 0; i < 30; ++i) model.push(0.5f);
    EXPECT_EQ(model.levels().size(), 18u);
    EXPECT_NEAR(model.levels().front(), 0.5f, 1e-3) << "a steady level settles at itself";
    EXPECT_EQ(heard.back(), (Notification{Field::levels, false}));

    model.resetLevels();
    EXPECT_EQ(model.levels(), std::vector<float>(18, 0.0f));
}

TEST_F(HUDModelTest, BeginningRunsRecognitionAndVoiceAtOnceAndLetsTheRewriteWait) {
    // Time has to move first: the model already took its start from the clock when it was built,
    // so without these 3 s the check of the start time would pass even if beginProgress left it
    // alone.
    clock.advance(3s);
    model.beginProgress(allHUDSteps(), false);
    const HUDProgress& progress = model.progress();
    EXPECT_EQ(progress.steps, allHUDSteps());
    EXPECT_EQ(progress.active, (std::set<HUDStep>{HUDStep::recognize, HUDStep::voice}));
    EXPECT_TRUE(progress.done.empty());
    EXPECT_TRUE(progress.recognizing);
    EXPECT_FALSE(progress.again);
    EXPECT_EQ(progress.started, clock.now());
    EXPECT_EQ(heard, (std::vector<Notification>{{Field::progress, false}}));
}

TEST_F(HUDModelTest, StagesStartAndFinishAnimatedAndOnlyWhenTheyArePartOfTheDictation) {
    model.beginProgress({HUDStep::recognize, HUDStep::rewrite}, false);
    // Drops the notification that beginProgress itself sends, so that only those of the four calls
    // below are compared.
    heard.clear();
    model.finish(HUDStep::recognize);
    model.start(HUDStep::rewrite);
    // Voice is not in the list given above, so this call must neither make it active nor notify.
    // Of the four calls only the finish and the first start of the rewrite are heard.
    model.start(HUDStep::voice);
    model.start(HUDStep::rewrite);
    EXPECT_EQ(model.progress().done, std::set<HUDStep>{HUDStep::recognize});
    EXPECT_EQ(model.progress().active, std::set<HUDStep>{HUDStep::rewrite});
    EXPECT_EQ(heard, (std::vector<Notification>{{Field::progress, true}, {Field::progress, true}}))
        << "a stage outside the list and a repeated start change nothing";
    // Done and active exclude each other: starting a finished stage takes it out of the done set,
    // which the label relies on when recognition runs a second time.
    model.start(HUDStep::recognize);
    EXPECT_FALSE(model.progress().done.contains(HUDStep::recognize)) << "a restarted stage is no longer done";
}

// Running stages are joined in the order of the steps list, not of the active set: the first two
// cases have the same set and differ only in the list. When no listed stage is running, the label
// names the wait for the rewrite until every listed stage is done, and then the insertion. The
// command flag changes the wording of the rewrite, the again flag that of recognition.
TEST_F(HUDModelTest, TheLabelNamesTheRunningStagesAndThenWhatComesNext) {
    struct Case {
        std::vector<HUDStep> steps;
        std::set<HUDStep> active, done;
        bool command, again;
        std::string label;
    };
    using enum HUDStep;
    const Case cases[] = {
        {{recognize, voice, rewrite}, {recognize, voice}, {}, false, false, "识别中 · 声纹判断"},
        {{voice, recognize}, {recognize, voice}, {}, false, false, "声纹判断 · 识别中"},
        {{recognize, rewrite}, {recognize}, {}, false, true, "重新识别"},
        {{recognize, rewrite}, {rewrite}, {recognize}, false, false, "整理中"},
        {{recognize, rewrite}, {rewrite}, {recognize}, true, false, "执行指令"},
        {{recognize, rewrite}, {}, {recognize}, false, false, "整理中"},
        {{recognize, rewrite}, {}, {recognize, rewrite}, false, false, "插入中"},
        {{}, {}, {}, false, false, "整理中"},
        {{recognize}, {rewrite}, {}, false, false, "整理中"},
    };
    for (const Case& c : cases) {
        HUDProgress progress;
        progress.steps = c.steps;
        progress.active = c.active;
        progress.done = c.done;
        progress.command = c.command;
        progress.again = c.again;
        EXPECT_EQ(progress.label(), c.label);
    }
    // Without this rule for the empty list, a progress with no stages would be labelled as
    // inserting, while the table above expects the rewrite's label for it.
    EXPECT_FALSE(HUDProgress{}.allDone()) << "an empty list is never all done";
}

TEST_F(HUDModelTest, EngineProgressMovesTheTrackerOnlyWhileRecognizing) {
    model.engineProgress("asr", false);
    // A fresh progress differs from the model's first one in its start, which the model takes from
    // the clock, so the start is filled in before the two are compared as a whole.
    HUDProgress untouched;
    untouched.started = clock.now();
    EXPECT_EQ(model.progress(), untouched) << "nothing before beginProgress";

    model.beginProgress({HUDStep::recognize, HUDStep::rewrite}, false);
    EXPECT_EQ(model.progress().label(), "识别中");
    // The flag tells whether the named piece of work begins (true) or has ended (false). Voice is
    // a known name but not in this list, and the next name is unknown; both must leave the active
    // set as it was.
    model.engineProgress("voice", true);
    model.engineProgress("whatever", false);
    EXPECT_EQ(model.progress().active, std::set<HUDStep>{HUDStep::recognize}) << "voice is not a stage here";
    model.engineProgress("asr", false);
    EXPECT_EQ(model.progress().label(), "整理中");
    // The second recognition pass reopens the recognise stage although it was already done, and
    // switches its label to the wording for recognising again.
    model.engineProgress("reasr", true);
    EXPECT_EQ(model.progress().label(), "重新识别");
    EXPECT_TRUE(model.progress().active.contains(HUDStep::recognize));
    EXPECT_FALSE(model.progress().done.contains(HUDStep::recognize));

    model.engineProgress("asr", false);
    model.start(HUDStep::rewrite);
    model.finish(HUDStep::rewrite);
    EXPECT_EQ(model.progress().label(), "插入中");
}

// Only a recognition of more than a minute shows how far it has come; the second pass starts again.
TEST_F(HUDModelTest, ALongRecognitionShowsHowFarItHasCome) {
    model.beginProgress({HUDStep::recognize, HUDStep::voice, HUDStep::rewrite}, false);
    // The last two numbers are the part recognised and the whole length. A whole of 59 stays under
    // the one-minute limit, so no percentage appears; 30 of 120 below gives 25%.
    model.engineProgress("part", false, 20, 59);
    EXPECT_EQ(model.progress().label(), "识别中 · 声纹判断");
    model.engineProgress("part", false, 30, 120);
    EXPECT_EQ(model.progress().label(), "识别中 25% · 声纹判断");
    model.engineProgress("voice", true);
    model.engineProgress("asr", false);
    // Starting the second pass drops the percentage of the first, so the label is plain until the
    // next part arrives. Here that part is 120 of 120, hence 100%.
    model.engineProgress("reasr", true);
    EXPECT_EQ(model.progress().label(), "重新识别");
    model.engineProgress("part", false, 120, 120);
    EXPECT_EQ(model.progress().label(), "重新识别 100%");
    model.beginProgress({HUDStep::recognize, HUDStep::rewrite}, false);
    EXPECT_EQ(model.progress().label(), "识别中") << "a new dictation starts without it";
}

TEST_F(HUDModelTest, CopyPutsTheSavedTextOnThePasteboardAndSaysSo) {
    std::vector<std::string> pasteboard;
    const auto put = [&](const std::string& text) { pasteboard.push_back(text); };
    model.setPhase(HUDPhase::saved("kept"));
    model.lastLatency = 1.5;
    // With no copy text the call returns before anything changes: nothing is handed to the
    // callback, and phase and latency stay. A copy that succeeds also clears the latency, so the
    // confirmation does not carry the time of the dictation before it.
    model.copySavedText(put);
    EXPECT_TRUE(pasteboard.empty()) << "without a copy text nothing happens";
    EXPECT_EQ(model.phase(), HUDPhase::saved("kept"));
    EXPECT_EQ(model.lastLatency, 1.5);

    model.copyText = "the text";
    model.copySavedText(put);
    EXPECT_EQ(pasteboard, std::vector<std::string>{"the text"});
    EXPECT_EQ(model.phase(), HUDPhase::done("已复制"));
    EXPECT_FALSE(model.lastLatency);
}

TEST_F(HUDModelTest, UndoRunsTheActionOnceAndSaysSo) {
    int undone = 0;
    model.undo = [&] { ++undone; };
    model.lastLatency = 0.8;
    model.setPhase(HUDPhase::learned("term"));
    // The first call runs the action and empties it, so the second finds nothing to run and the
    // count stays at 1.
    model.undoLearned();
    model.undoLearned();
    EXPECT_EQ(undone, 1);
    EXPECT_FALSE(model.undo);
    EXPECT_FALSE(model.lastLatency);
    EXPECT_EQ(model.phase(), HUDPhase::done("已撤销"));
}

TEST_F(HUDModelTest, ObserversHearChangesOnlyAndStopWithTheirSubscription) {
    model.setPhase(HUDPhase::listening(false));
    model.setPhase(HUDPhase::listening(false));
    model.setInCall(true);
    model.setMicSilent(true);
    model.setNote(std::string("note"));
    model.setInputEmoji(std::string("🎧"));
    // The same note as before, set again after another field has changed. A setter compares with
    // the current value, so neither this call nor the repeated phase above adds a notification.
    model.setNote(std::string("note"));
    EXPECT_EQ(heard, (std::vector<Notification>{{Field::phase, false},
                                                {Field::inCall, false},
                                                {Field::micSilent, false},
                                                {Field::note, false},
                                                {Field::inputEmoji, false}}));
    // Assigning an empty subscription releases the old one, which ends the observation. The phase
    // change after it must not add a sixth entry.
    subscription = {};
    model.setPhase(HUDPhase::processing());
    EXPECT_EQ(heard.size(), 5u);
}

// Seconds are cut, not rounded: 61.9 s reads 01:01, and 999 ms still reads 00:00. A time before
// the start counts as zero rather than giving a negative reading.
TEST(HUDReadouts, TheTimeCodeCountsWholeSecondsFromTheStart) {
    const Clock::TimePoint start = testing::VirtualClock().now();
    EXPECT_EQ(HUDReadouts::timecode(start, start - 5s), "00:00") << "a start in the future";
    EXPECT_EQ(HUDReadouts::timecode(start, start + 999ms), "00:00");
    EXPECT_EQ(HUDReadouts::timecode(start, start + 61900ms), "01:01");
    EXPECT_EQ(HUDReadouts::timecode(start, start + 75min), "75:00") << "minutes do not wrap at an hour";
}

// The opacity is a switch, not a fade: 0 up to 999 ms and 1 from the full second on. The texts
// keep one decimal, so 12.34 s reads 12.3s.
TEST(HUDReadouts, TheElapsedSecondsAppearAfterOneSecond) {
    const Clock::TimePoint start = testing::VirtualClock().now();
    EXPECT_EQ(HUDReadouts::elapsedOpacity(start, start + 999ms), 0);
    EXPECT_EQ(HUDReadouts::elapsedOpacity(start, start + 1s), 1);
    EXPECT_EQ(HUDReadouts::elapsed(start, start + 1s), "1.0s");
    EXPECT_EQ(HUDReadouts::elapsed(start, start + 12340ms), "12.3s");
    EXPECT_EQ(HUDReadouts::latency(2.34), "2.3s");
}

TEST(HUDReadouts, TheClockDrivenIndicatorsFollowTheClockItself) {
    // These readouts take only a time point, so their phase is counted from the clock's epoch and
    // not from when an indicator appeared. 600 ms lies in half-second number 1, which is odd and
    // so dim; 250 ms / 80 ms gives frame 3; 810 ms is past the tenth frame and wraps to 0.
    const Clock::TimePoint epoch{};
    // The lamp is dimmed in every odd half-second.
    EXPECT_EQ(HUDReadouts::recLampOpacity(epoch + 100ms), 1.0);
    EXPECT_EQ(HUDReadouts::recLampOpacity(epoch + 600ms), 0.35);
    EXPECT_EQ(HUDReadouts::recLampOpacity(epoch + 1100ms), 1.0);
    // The spinner shows a new frame every 0.08 s and turns once in 0.8 s.
    ASSERT_EQ(HUDReadouts::spinnerFrames().size(), 10u);
    EXPECT_EQ(HUDReadouts::spinnerFrames().front(), "⠋");
    EXPECT_EQ(HUDReadouts::spinnerFrame(epoch + 10ms), 0u);
    EXPECT_EQ(HUDReadouts::spinnerFrame(epoch + 250ms), 3u);
    EXPECT_EQ(HUDReadouts::spinnerFrame(epoch + 810ms), 0u);
    // The bright piece of a running stage sweeps 11 points in 1/1.4 s and jumps back.
    EXPECT_NEAR(HUDReadouts::stageSliderOffset(epoch), 0, 1e-9);
    EXPECT_NEAR(HUDReadouts::stageSliderOffset(epoch + std::chrono::microseconds(357143)), 5.5, 1e-3);
    EXPECT_NEAR(HUDReadouts::stageSliderOffset(epoch + std::chrono::microseconds(714290)), 0, 1e-3);
    // Real dates keep the same phases.
    const Clock::TimePoint later = epoch + std::chrono::seconds(1'700'000'000);
    // 1,700,000,000 s is a whole number of lamp periods (1 s) and of spinner turns (0.8 s), so the
    // same offsets must give the same values as next to the epoch.
    EXPECT_EQ(HUDReadouts::recLampOpacity(later + 600ms), 0.35);
    EXPECT_EQ(HUDReadouts::spinnerFrame(later + 250ms), 3u);
}

// The two ends of the scale: silence still leaves a bar 4 high and faint, so the meter never
// vanishes, and full level makes it 19 high.
TEST(HUDReadouts, MeterBarsGrowAndBrightenWithTheLevel) {
    EXPECT_DOUBLE_EQ(HUDReadouts::waveBar(0).height, 4);
    EXPECT_DOUBLE_EQ(HUDReadouts::waveBar(0).opacity, 0.35);
    EXPECT_DOUBLE_EQ(HUDReadouts::waveBar(1).height, 19);
    EXPECT_DOUBLE_EQ(HUDReadouts::waveBar(1).opacity, 0.95);
}

// The tooltip uses the plain stage names, without the wording for running work that the label has,
// and puts arrows only between stages, so a single stage has none.
TEST(HUDReadouts, TheTrackerTooltipNamesTheStagesInOrder) {
    EXPECT_EQ(HUDReadouts::stageTooltip(allHUDSteps()), "识别 → 声纹判断 → 整理");
    EXPECT_EQ(HUDReadouts::stageTooltip({HUDStep::rewrite}), "整理");
}

} // namespace
} // namespace tarvish
