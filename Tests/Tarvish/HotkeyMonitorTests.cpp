/*
 * Feeds simulated key presses to a hotkey monitor and compares the events it emits: begin, finish,
 * cancel, hands-free and command. The fake keyboard stamps keys with a virtual clock and queues
 * them on a manual main-thread executor, so nothing reaches the monitor's receivers until a test
 * calls emitted(), which runs the queue and takes the events. Time moves only when a test advances
 * the clock, which makes limits such as 249 against 250 ms exact. The monitor keeps its state
 * between steps, so tests that try several cases must end each one idle and with its keys
 * released.
 */
#include "Tarvish/Dictation/HotkeyMonitor.h"

#include "Support/FakeKeyEventSource.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace tarvish {

// Readable failures; found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& stream, HotkeyMonitor::Event event) {
    // Indexed by the enumerator's value, so the order must match the declaration of Event. An
    // enumerator added there needs a name here too, or the lookup would read past the end.
    constexpr const char* names[] = {"begin", "finish", "cancel", "handsFree", "command"};
    return stream << names[static_cast<int>(event)];
}

namespace {

using namespace std::chrono_literals;
using Event = HotkeyMonitor::Event;

constexpr std::uint16_t rightControl = 62, leftControl = 59, rightOption = 61, rightCommand = 54;
// Left and right keys have codes of their own, which lets the tests tell a trigger from its twin.
constexpr std::uint16_t leftShift = 56, rightShift = 60, fnKey = 63, escape = 53, letterA = 0, letterD = 2;

const Hotkey optionCommandD{letterD, Hotkey::option | Hotkey::command};
const Hotkey commandD{letterD, Hotkey::command};

class HotkeyMonitorTest : public ::testing::Test {
protected:
    // The default trigger is a modifier alone: a key code with no modifier flags. If the keyboard
    // cannot be watched, the fatal check keeps the test body from running.
    void SetUp() override {
        monitor.setHotkey(Hotkey{rightControl, 0});
        monitor.onEvent = [this](Event event) { events.push_back(event); };
        monitor.onTriggerState = [this](bool pressed) { triggerStates.push_back(pressed); };
        ASSERT_TRUE(monitor.start());
    }

    // Runs what the keyboard delivered and hands back the events emitted since the last call.
    std::vector<Event> emitted() {
        // Taking the events also empties the list, so an expectation covers only what came since
        // the last call. triggerStates is not emptied and grows over the whole test.
        mainThread.runUntilIdle();
        return std::exchange(events, {});
    }

    // The clock moves on between press and release while both may still be queued. The length of a
    // hold therefore has to come from the times of the keys, not from when the queue is run.
    void tap(std::uint16_t key, testing::VirtualClock::Duration held) {
        keys.press(key);
        clock.advance(held);
        keys.release(key);
    }

    // The order of these members matters: the fake keyboard refers to the clock and the executor,
    // and the monitor to the keyboard, so each is built after what it uses and destroyed before
    // it.
    testing::VirtualClock clock;
    testing::ManualExecutor mainThread;
    testing::FakeKeyEventSource keys{clock, mainThread};
    HotkeyMonitor monitor{keys};
    std::vector<Event> events;
    std::vector<bool> triggerStates;
};

TEST_F(HotkeyMonitorTest, HoldsOfAQuarterSecondFinishAndShorterOnesAreTaps) {
    struct Case {
        testing::VirtualClock::Duration held;
        std::vector<Event> expected;
    };
    const std::vector<Case> cases = {
        {249ms, {Event::begin, Event::handsFree}},
        {250ms, {Event::begin, Event::finish}},
        {3s, {Event::begin, Event::finish}},
    };
    for (const auto& [held, expected] : cases) {
        // The 249 ms case leaves the monitor in hands-free mode, where the next press would lead
        // to a finish instead of a begin.
        monitor.forceIdle();
        tap(rightControl, held);
        EXPECT_EQ(emitted(), expected) << held.count();
    }
}

TEST_F(HotkeyMonitorTest, TapToToggleEntersHandsFreeAndTheNextPressAndReleaseFinish) {
    tap(rightControl, 100ms);
    EXPECT_EQ(emitted(), (std::vector{Event::begin, Event::handsFree}));
    EXPECT_TRUE(monitor.isHandsFree());

    clock.advance(2s);
    keys.press(rightControl);
    // In hands-free mode the press alone emits nothing, though the trigger state is reported; the
    // finish waits for the release.
    EXPECT_EQ(emitted(), std::vector<Event>{});
    EXPECT_EQ(triggerStates, (std::vector{true, false, true}));
    clock.advance(50ms);
    keys.release(rightControl);
    EXPECT_EQ(emitted(), std::vector{Event::finish});
    EXPECT_FALSE(monitor.isHandsFree());
}

TEST_F(HotkeyMonitorTest, DoubleTapEntersHandsFreeOnlyWithinFourTenthsOfASecond) {
    // Leaves the double tap as the only way into hands-free mode, so a single short tap cancels.
    monitor.tapToToggle = false;
    tap(rightControl, 100ms);
    EXPECT_EQ(emitted(), (std::vector{Event::begin, Event::cancel}));
    // 399 ms of pause and 100 ms of hold make 499 ms between the two releases, over the limit of
    // 400.
    clock.advance(399ms);
    tap(rightControl, 100ms); // released 499 ms after the first release: too late
    EXPECT_EQ(emitted(), (std::vector{Event::begin, Event::cancel}));

    // 200 ms and 100 ms make 300 ms since the last release, within the limit. The tap that came
    // too late before now serves as the first of this pair.
    clock.advance(200ms);
    tap(rightControl, 100ms);
    EXPECT_EQ(emitted(), (std::vector{Event::begin, Event::handsFree}));

    // The controller ends that dictation; a tap right after is a first tap again.
    monitor.forceIdle();
    // This release comes only 100 ms after the previous one. It would pass as a double tap if the
    // pair above were not already used up.
    clock.advance(50ms);
    tap(rightControl, 50ms);
    EXPECT_EQ(emitted(), (std::vector{Event::begin, Event::cancel}));
}

TEST_F(HotkeyMonitorTest, WithoutTapSettingsEveryShortTapCancels) {
    monitor.tapToToggle = false;
    monitor.doubleTapHandsFree = false;
    // The releases are 200 ms apart, close enough for a double tap, so it is the setting and not
    // the timing that prevents hands-free mode.
    for (int round = 0; round < 3; ++round) {
        tap(rightControl, 100ms);
        clock.advance(100ms);
        EXPECT_EQ(emitted(), (std::vector{Event::begin, Event::cancel}));
    }
}

TEST_F(HotkeyMonitorTest, AnotherKeyInTheFirstHalfSecondCancelsTheHold) {
    struct Case {
        testing::VirtualClock::Duration letterAfter;
        Event atRelease;
    };
    for (const auto& [letterAfter, atRelease] : {Case{300ms, Event::cancel}, Case{600ms, Event::finish}}) {
        keys.press(rightControl);
        clock.advance(letterAfter);
        tap(letterA, 10ms);
        // Fills the hold up to one second in both cases (300 + 10 + 690 ms and 600 + 10 + 390 ms),
        // so that only the moment of the letter differs.
        clock.advance(1s - letterAfter - 10ms);
        keys.release(rightControl);
        EXPECT_EQ(emitted(), (std::vector{Event::begin, atRelease})) << letterAfter.count();
    }
}

TEST_F(HotkeyMonitorTest, KeysNoHotkeyCanNameAndOtherModifiersCountAsOtherKeys) {
    keys.press(rightControl);
    // The monitor has to hear of such a key although it has no code a hotkey could use. Otherwise
    // this one-second hold would finish instead of cancel.
    keys.pressUnnamed(172); // a media key
    keys.releaseUnnamed(172);
    clock.advance(1s);
    keys.release(rightControl);
    EXPECT_EQ(emitted(), (std::vector{Event::begin, Event::cancel}));

    keys.press(rightControl);
    keys.press(rightOption);
    clock.advance(1s);
    keys.release(rightControl);
    keys.release(rightOption);
    EXPECT_EQ(emitted(), (std::vector{Event::begin, Event::cancel}));
}

TEST_F(HotkeyMonitorTest, ShiftTurnsTheDictationIntoACommand) {
    monitor.setHotkey(Hotkey::fn);
    keys.press(leftShift);
    keys.press(fnKey);
    // Shift is already down at the press, so the command follows the begin at once.
    EXPECT_EQ(emitted(), (std::vector{Event::begin, Event::command}));
    keys.release(leftShift);
    EXPECT_EQ(emitted(), std::vector<Event>{});
    // For a modifier trigger, a Shift pressed during the hold counts as well. Pressing it again
    // after letting go reports the command a second time.
    keys.press(rightShift);
    EXPECT_EQ(emitted(), std::vector{Event::command});
    clock.advance(1s);
    keys.release(rightShift);
    keys.release(fnKey);
    EXPECT_EQ(emitted(), std::vector{Event::finish}); // shift is not another key
}

// The pages offer "Shift + key" for every key: a function key or a combination held with shift is a
// command too; shift pressed once a combination is down is not (it is not a modifier of its press).
TEST_F(HotkeyMonitorTest, ShiftHeldAtThePressOfAKeyOrCombinationMakesACommand) {
    constexpr std::uint16_t f8 = 100;
    struct Case {
        Hotkey hotkey;
        std::vector<std::uint16_t> held;
    };
    for (const auto& [hotkey, held] : {Case{Hotkey{f8, 0}, {leftShift}}, Case{commandD, {rightShift, rightCommand}}}) {
        monitor.setHotkey(hotkey);
        // The held keys go down before the trigger key, since a combination looks at the modifiers
        // at its press. They are released at the end of the round so that the next hotkey starts
        // with nothing held.
        for (auto key : held) keys.press(key);
        keys.press(hotkey.keyCode);
        EXPECT_EQ(emitted(), (std::vector{Event::begin, Event::command})) << hotkey.keyCode;
        clock.advance(1s);
        keys.release(hotkey.keyCode);
        for (auto key : held) keys.release(key);
        EXPECT_EQ(emitted(), std::vector{Event::finish}) << hotkey.keyCode;
    }
}

// A shift key as the trigger holds shift already: the other shift, held before it or pressed while it is
// held, makes no command of it (the pages say so) and does not cancel it either.
TEST_F(HotkeyMonitorTest, ShiftMakesNoCommandOfAShiftTriggerNorOnceACombinationIsDown) {
    for (auto [trigger, other] : {std::pair{rightShift, leftShift}, std::pair{leftShift, rightShift}}) {
        monitor.setHotkey(Hotkey{trigger, 0});
        keys.press(other);
        keys.press(trigger);
        EXPECT_EQ(emitted(), std::vector{Event::begin}) << trigger;
        keys.release(trigger);
        keys.release(other);
        // The hold above took no time and would count as a tap, leaving hands-free mode on for the
        // second half. The reset and the discarded events prevent that.
        monitor.forceIdle();
        emitted();

        keys.press(trigger);
        // The second Shift comes at 0 ms, when another key would normally cancel the hold. Neither
        // a cancel nor a command may result.
        keys.press(other);
        EXPECT_EQ(emitted(), std::vector{Event::begin}) << trigger;
        clock.advance(1s);
        keys.release(other);
        keys.release(trigger);
        EXPECT_EQ(emitted(), std::vector{Event::finish}) << trigger;
    }

    monitor.setHotkey(commandD);
    keys.press(rightCommand);
    keys.press(letterD);
    keys.press(leftShift);
    EXPECT_EQ(emitted(), std::vector{Event::begin});
}

// The wizard's key step: the key cap follows the key, and nothing is dictated.
TEST_F(HotkeyMonitorTest, WhileTestingTheKeyIsReportedAndStartsNothing) {
    monitor.setTesting(true);
    // A tap and a one-second hold, the two gestures that would otherwise start something. Only the
    // trigger states are reported.
    tap(rightControl, 100ms);
    clock.advance(1s);
    tap(rightControl, 1s);
    EXPECT_EQ(emitted(), std::vector<Event>{});
    EXPECT_EQ(triggerStates, (std::vector{true, false, true, false}));
    EXPECT_FALSE(monitor.isHandsFree());

    monitor.setTesting(false);
    tap(rightControl, 1s);
    EXPECT_EQ(emitted(), (std::vector{Event::begin, Event::finish}));
}

// A dictation begun from the panel, whatever the tap settings: a tap of the key finishes it.
TEST_F(HotkeyMonitorTest, AfterAHandsFreeStartWithoutTheKeyATapFinishes) {
    monitor.tapToToggle = false;
    monitor.doubleTapHandsFree = false;
    // Starts hands-free mode with no press before it. The tap that follows has to finish although
    // both tap settings are off; the one after that is an ordinary short tap and cancels.
    monitor.enterHandsFree();
    tap(rightControl, 50ms);
    EXPECT_EQ(emitted(), std::vector{Event::finish});
    EXPECT_FALSE(monitor.isHandsFree());
    tap(rightControl, 50ms);
    EXPECT_EQ(emitted(), (std::vector{Event::begin, Event::cancel}));
}

TEST_F(HotkeyMonitorTest, EscapeCancelsOnlyWhileDictating) {
    keys.press(rightControl);
    tap(escape, 10ms); // not dictating: just another key
    clock.advance(1s);
    keys.release(rightControl);
    EXPECT_EQ(emitted(), (std::vector{Event::begin, Event::cancel}));

    tap(rightControl, 100ms);
    // Set from outside: the monitor does not work out by itself whether a dictation is running,
    // and Escape depends on this flag.
    monitor.isDictating = true;
    EXPECT_EQ(emitted(), (std::vector{Event::begin, Event::handsFree}));
    clock.advance(2s);
    tap(escape, 10ms);
    // The cancel comes from Escape itself, without the trigger being touched, and resets both the
    // hands-free and the down state.
    EXPECT_EQ(emitted(), std::vector{Event::cancel});
    EXPECT_FALSE(monitor.isHandsFree());
    EXPECT_FALSE(monitor.isDown());
}

TEST_F(HotkeyMonitorTest, ReleasingARightModifierIsSeenWhileItsLeftTwinIsHeld) {
    keys.press(leftControl);
    clock.advance(2s);
    keys.press(rightControl);
    EXPECT_EQ(emitted(), std::vector{Event::begin});
    clock.advance(1s);
    // The left key still holds the control modifier at this point. A check of the modifier alone
    // would miss the release, so the key code has to decide.
    keys.release(rightControl);
    EXPECT_EQ(emitted(), std::vector{Event::finish});
    keys.release(leftControl);
    EXPECT_EQ(emitted(), std::vector<Event>{});
}

TEST_F(HotkeyMonitorTest, RepeatedPressesAndReleasesCountOnce) {
    keys.press(rightControl);
    // A second press without a release between must not start another hold, nor report the trigger
    // state again.
    keys.press(rightControl);
    clock.advance(1s);
    keys.release(rightControl);
    keys.release(rightControl);
    EXPECT_EQ(emitted(), (std::vector{Event::begin, Event::finish}));
    EXPECT_EQ(triggerStates, (std::vector{true, false}));

    // A release twice of a letter held with the trigger does not end the hold either.
    keys.press(rightControl);
    // Past the first half second, so the letter itself does not cancel and only its doubled
    // release is tested.
    clock.advance(600ms);
    keys.press(letterA);
    keys.release(letterA);
    keys.release(letterA);
    clock.advance(1s);
    keys.release(rightControl);
    EXPECT_EQ(emitted(), (std::vector{Event::begin, Event::finish}));
}

TEST_F(HotkeyMonitorTest, ACombinationMatchesItsExactModifiersWithAnExtraShiftAllowed) {
    monitor.setHotkey(commandD);
    struct Case {
        std::vector<std::uint16_t> modifiers;
        bool matches;
    };
    const std::vector<Case> cases = {
        {{rightCommand}, true},
        {{leftShift, 55}, true}, // a command then, see below
        {{rightOption, rightCommand}, false},
        {{leftControl, rightCommand}, false},
        {{}, false},
        {{leftShift}, false},
    };
    for (const auto& [modifiers, matches] : cases) {
        for (auto modifier : modifiers) keys.press(modifier);
        keys.press(letterD);
        clock.advance(1s);
        keys.release(letterD);
        for (auto modifier : modifiers) keys.release(modifier);
        auto got = emitted();
        // The case with Shift also emits a command. Removing it lets one expectation serve all
        // matching cases.
        std::erase(got, Event::command);
        const std::vector<Event> expected = matches ? std::vector{Event::begin, Event::finish} : std::vector<Event>{};
        EXPECT_EQ(got, expected) << modifiers.size();
    }
}

TEST_F(HotkeyMonitorTest, ACombinationWithShiftNeedsShift) {
    monitor.setHotkey(Hotkey{letterD, Hotkey::shift | Hotkey::control});
    keys.press(leftControl);
    tap(letterD, 1s);
    EXPECT_EQ(emitted(), std::vector<Event>{});
    // Control is still held from above, so Shift completes the combination. No command is emitted,
    // because Shift belongs to the hotkey here.
    keys.press(rightShift);
    tap(letterD, 1s);
    EXPECT_EQ(emitted(), (std::vector{Event::begin, Event::finish}));
}

TEST_F(HotkeyMonitorTest, AutoRepeatOfAHeldCombinationEmitsNothing) {
    monitor.setHotkey(optionCommandD);
    keys.press(rightOption);
    keys.press(rightCommand);
    keys.press(letterD);
    for (int repeat = 0; repeat < 5; ++repeat) {
        clock.advance(30ms);
        // Auto-repeat looks like further presses without a release. Five of them must produce
        // neither a second begin nor a second trigger state.
        keys.press(letterD);
    }
    EXPECT_EQ(emitted(), std::vector{Event::begin});
    EXPECT_EQ(triggerStates, std::vector{true});
    clock.advance(1s);
    keys.release(letterD);
    EXPECT_EQ(emitted(), std::vector{Event::finish});
}

TEST_F(HotkeyMonitorTest, OnlyAnActiveCombinationIsSwallowed) {
    EXPECT_EQ(keys.swallowed(), std::nullopt); // a modifier-only trigger always reaches the application
    monitor.setHotkey(optionCommandD);
    // The keyboard source holds back just this combination. The value is checked right after the
    // call, without running the queue, and has to follow both a change of hotkey and a suspension.
    EXPECT_EQ(keys.swallowed(), optionCommandD);
    monitor.setSuspended(true);
    EXPECT_EQ(keys.swallowed(), std::nullopt);
    monitor.setSuspended(false);
    EXPECT_EQ(keys.swallowed(), optionCommandD);
    monitor.setHotkey(Hotkey{rightOption, 0});
    EXPECT_EQ(keys.swallowed(), std::nullopt);
}

TEST_F(HotkeyMonitorTest, WhileSuspendedNothingIsEmittedButKeysAreStillFollowed) {
    monitor.setSuspended(true);
    keys.press(rightControl);
    clock.advance(1s);
    EXPECT_EQ(emitted(), std::vector<Event>{});
    monitor.setSuspended(false);
    // The trigger went down while suspended: its release now ends no hold.
    keys.release(rightControl);
    keys.press(rightControl);
    clock.advance(1s);
    keys.release(rightControl);
    EXPECT_EQ(emitted(), (std::vector{Event::begin, Event::finish}));
    // The press during the suspension reported nothing, so the list starts with the false of its
    // release, followed by the full press and release.
    EXPECT_EQ(triggerStates, (std::vector{false, true, false}));
}

TEST_F(HotkeyMonitorTest, StateChangesWithoutReceivers) {
    // Receivers are optional. The monitor must skip them when unset and still follow the keys, so
    // the tap leaves it in hands-free mode.
    monitor.onEvent = nullptr;
    monitor.onTriggerState = nullptr;
    tap(rightControl, 100ms);
    mainThread.runUntilIdle();
    EXPECT_TRUE(monitor.isHandsFree());
}

TEST_F(HotkeyMonitorTest, NothingArrivesWhenStoppedOrWhenTheKeyboardCannotBeWatched) {
    keys.press(rightControl);
    // The press is queued but not yet delivered. Stopping has to drop it, or a begin would arrive
    // after the stop.
    monitor.stop(); // the press was on its way
    EXPECT_EQ(emitted(), std::vector<Event>{});
    EXPECT_FALSE(keys.running());

    keys.refusesStart = true;
    // A refused start is reported to the caller and leaves the monitor able to start later. The
    // trigger was never released before the stop, yet the next press begins a new hold.
    EXPECT_FALSE(monitor.start());
    keys.refusesStart = false;
    ASSERT_TRUE(monitor.start());
    tap(rightControl, 1s);
    EXPECT_EQ(emitted(), (std::vector{Event::begin, Event::finish}));
}

} // namespace
} // namespace tarvish
