// Recording a new dictation key from key sequences, and the recorder's row in light and dark (left in
// Tests/Tarvish/screenshots of the build folder to be looked at).

#include "Tarvish/Dictation/HotkeyRecorder.h"
#include "Tarvish/Dictation/HotkeyRecorderView.h"
#include "Tarvish/DesignSystem/Appearance.h"
#include "Tarvish/TestApplication.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

#include <variant>

namespace tarvish {
namespace {

// Feeds scripted key events straight into a HotkeyRecorder and checks what it stores, whether it
// goes on recording and when it suspends the monitor. The fixture owns the settings that the
// recorder reads and writes through callbacks, so after play() a test only looks at plain members.
// A recording begins with start(); a stored or cancelled key ends it without further calls, while
// a refused one leaves it running until stop(). The last test draws the recorder's view to image
// files.
constexpr std::uint16_t rightOption = 61, leftCommand = 55, rightCommand = 54, leftShift = 56, leftControl = 59,
                        letterA = 0, escape = 53, f5 = 96;
constexpr std::uint64_t fn = HotkeyRecorder::fnFlag;

// One keyboard event: a key going down with the flags held, or a modifier changing to these flags.
struct Down {
    std::uint16_t key;
    std::uint64_t flags = 0;
};
// A modifier's press and release carry the same key, so only the flags tell them apart: right
// option with the option flag is the press, with 0 the release.
struct Flags {
    std::uint16_t key;
    std::uint64_t flags;
};
using Step = std::variant<Down, Flags>;

class HotkeyRecorderTest : public ::testing::Test {
protected:
    TarvishSettings settings;
    int writes = 0, changes = 0;
    // Keeps the order of the calls and not just the latest value, so a missing or doubled suspend
    // or resume shows up.
    std::vector<bool> suspensions;
    // After the state it writes to: its destruction gives the monitor back.
    HotkeyRecorder recorder{{[this]() -> const TarvishSettings& { return settings; },
                             [this](const TarvishSettings& changed) {
                                 settings = changed;
                                 ++writes;
                             },
                             [this](bool suspended) { suspensions.push_back(suspended); }, [this] { ++changes; }}};

    void play(const std::vector<Step>& steps) {
        for (const auto& step : steps) {
            // get_if gives null for a Flags step, so std::get in the else branch cannot throw.
            if (auto* down = std::get_if<Down>(&step))
                recorder.keyDown(down->key, down->flags);
            else
                recorder.flagsChanged(std::get<Flags>(step).key, std::get<Flags>(step).flags);
        }
    }
};

TEST_F(HotkeyRecorderTest, KeySequencesRecordWhatTheUserMeant) {
    struct Case {
        const char* name;
        std::vector<Step> steps;
        std::optional<Hotkey> recorded; // none: nothing stored
        bool stillRecording;
    };
    // In the case of both commands, the right one comes up while the left is still held, so the
    // command flag stays set and the third step equals the second. Since two modifiers were down,
    // the last release does not count as one pressed alone.
    const std::vector<Case> cases = {
        {"right option alone", {Flags{rightOption, Hotkey::option}, Flags{rightOption, 0}}, Hotkey{rightOption, 0}, false},
        {"option and a letter: the combination at its key down",
         {Flags{rightOption, Hotkey::option}, Down{letterA, Hotkey::option}}, Hotkey{letterA, Hotkey::option}, false},
        {"both commands together", {Flags{leftCommand, Hotkey::command}, Flags{rightCommand, Hotkey::command},
                                    Flags{rightCommand, Hotkey::command}, Flags{leftCommand, 0}},
         std::nullopt, true},
        {"shift and a letter is refused", {Flags{leftShift, Hotkey::shift}, Down{letterA, Hotkey::shift}}, std::nullopt, true},
        {"escape alone cancels", {Down{escape}}, std::nullopt, false},
        {"control and escape", {Flags{leftControl, Hotkey::control}, Down{escape, Hotkey::control}},
         Hotkey{escape, Hotkey::control}, false},
        {"a function key alone, without its fn flag", {Down{f5, fn}}, Hotkey{f5, 0}, false},
    };
    for (const auto& [name, steps, recorded, stillRecording] : cases) {
        // One recorder serves all cases; fresh settings keep a key stored by an earlier case from
        // passing for this one's.
        settings = {};
        recorder.start();
        play(steps);
        EXPECT_EQ(settings.customHotkey, recorded) << name;
        EXPECT_EQ(recorder.recording(), stillRecording) << name;
        // Refusing or cancelling must not report a change; the counter goes back to 0 at the end
        // of each pass for this.
        EXPECT_EQ(changes > 0, recorded.has_value()) << name;
        // The cases that store nothing but keep recording would otherwise hand a running recording
        // to the next start().
        if (recorder.recording()) recorder.stop();
        changes = 0;
    }
}

TEST_F(HotkeyRecorderTest, TheMonitorIsSuspendedExactlyWhileRecording) {
    recorder.start();
    EXPECT_EQ(suspensions, std::vector<bool>{true});
    play({Flags{rightOption, Hotkey::option}, Flags{rightOption, 0}});
    EXPECT_EQ(suspensions, (std::vector<bool>{true, false}));
    {
        // A second recorder that logs to the same list and is destroyed while still recording. The
        // first has already finished, so the two new entries are this one's: true from start(),
        // false from its destruction.
        HotkeyRecorder leaving{{[this]() -> const TarvishSettings& { return settings; }, [](const TarvishSettings&) {},
                                [this](bool suspended) { suspensions.push_back(suspended); }, {}}};
        leaving.start();
    }
    EXPECT_EQ(suspensions, (std::vector<bool>{true, false, true, false})) << "leaving the page resumes the monitor";
}

TEST_F(HotkeyRecorderTest, TheHintStaysUntilTheNextStart) {
    recorder.start();
    // A bare letter has no modifier flag, so it is refused and leaves a hint.
    play({Down{letterA}});
    ASSERT_TRUE(recorder.hint());
    EXPECT_EQ(*recorder.hint(), "组合键需要带 Ctrl、Alt 或 Super，或者只按一个修饰键");
    recorder.stop();
    EXPECT_TRUE(recorder.hint());
    recorder.start();
    EXPECT_FALSE(recorder.hint());
}

TEST_F(HotkeyRecorderTest, RestoringTheDefaultGivesBackTheLinuxTrigger) {
    // Set to something other than the default, so that the test sees the restore change the
    // trigger as well as drop the custom key.
    settings.trigger = HotkeyTrigger::rightOption;
    settings.customHotkey = Hotkey{letterA, Hotkey::control};
    EXPECT_TRUE(recorder.offersRestore());
    recorder.restoreDefault();
    EXPECT_FALSE(settings.customHotkey);
    EXPECT_EQ(settings.trigger, HotkeyTrigger::rightControl);
    EXPECT_EQ(settings.hotkey(), (Hotkey{62, 0}));
    EXPECT_FALSE(recorder.offersRestore());
    // Two settings are restored, but the change is reported once.
    EXPECT_EQ(changes, 1);
}

TEST_F(HotkeyRecorderTest, TheRowIsDrawnInLightAndDark) {
    testing::testApplication();
    const QString folder = QString::fromUtf8(std::getenv("CORVANE_BINARY_DIR") ? std::getenv("CORVANE_BINARY_DIR") : ".") +
                           "/Tests/Tarvish/screenshots";
    QDir().mkpath(folder);
    settings.customHotkey = Hotkey{40, Hotkey::control | Hotkey::option};
    for (auto mode : {AppearanceMode::light, AppearanceMode::dark}) {
        Appearance::shared().setMode(mode);
        for (bool recording : {false, true}) {
            // A new view for each pass. Its destruction at the end of the pass also ends a
            // recording left running, so the next pass starts idle.
            HotkeyRecorderView view(recorder);
            if (recording) {
                recorder.start();
                // The refused letter puts the hint into the picture while recording goes on.
                recorder.keyDown(letterA, 0);
                // The fixture's change callback only counts, so the view is brought up to date by
                // hand before it is grabbed.
                view.refresh();
            }
            view.resize(460, 44);
            view.setAutoFillBackground(true);
            const QImage image = view.grab().toImage();
            const QString name = QString("hotkey-recorder-%1-%2.png")
                                     .arg(mode == AppearanceMode::dark ? "dark" : "light")
                                     .arg(recording ? "recording" : "idle");
            EXPECT_TRUE(image.save(folder + "/" + name)) << name.toStdString();
            EXPECT_FALSE(image.isNull());
        }
    }
    // The appearance is shared by the whole process, so later tests would inherit the dark mode.
    Appearance::shared().setMode(AppearanceMode::system);
    // The last pass was a recording one, so the list ended in true until its view was destroyed.
    EXPECT_EQ(suspensions.back(), false) << "the view gave the monitor back when it went away";
}

} // namespace
} // namespace tarvish
