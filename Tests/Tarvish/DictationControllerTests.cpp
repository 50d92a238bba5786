// One dictation through the controller on virtual time: the real recorder, muters, sounds, hotkey
// monitor, focus, inserter, HUD and text pipeline over the in-memory platform layers, a scripted speech
// helper and a real history database.

#include "Tarvish/Dictation/DictationController.h"

#include "Engine/HelperConnection.h"
#include "Support/Eventually.h"
#include "Support/FakeAccessibility.h"
#include "Support/FakeAudioHardware.h"
#include "Support/FakeAudioInput.h"
#include "Support/FakeKeyEventSource.h"
#include "Support/FakePlaybackStreams.h"
#include "Support/FixedMotionPreference.h"
#include "Support/InMemoryClipboard.h"
#include "Support/ManualExecutor.h"
#include "Support/RecordingKeySynthesizer.h"
#include "Support/RecordingSoundOutput.h"
#include "Support/ScriptedHTTPSession.h"
#include "Support/ScriptedSpeechClient.h"
#include "Support/TemporaryFolder.h"
#include "Support/VirtualClock.h"
#include "Tarvish/FakeDictationModel.h"
#include "Tarvish/HistoryLock.h"
#include "TarvishCore/Engine/RemoteEngine.h"
#include "TarvishCore/Support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <regex>
#include <thread>
#include "Support/BuildTree.h"

namespace tarvish {
namespace {

using namespace std::chrono_literals;
using testing::FakeElement;
using Activity = DictationController::Activity;
using Kind = HUDPhase::Kind;

constexpr std::uint16_t rightControl = 62;
constexpr pid_t editorPid = 4100, otherPid = 4200;

// What waits for the pill to be drawn, while a test holds the drawing back.
struct HeldDrawing {
    bool held = false;
    std::vector<std::function<void()>> waiting;
};

// A panel that shows nothing: the HUD's own tests look at the panel. It is drawn at once unless a
// test holds its drawing back.
class SilentPanel final : public HUDWindow {
public:
    explicit SilentPanel(HeldDrawing& drawing) : drawing_(drawing) {}
    bool isVisible() const override { return visible_; }
    double alpha() const override { return alpha_; }
    void setAlpha(double alpha) override { alpha_ = alpha; }
    void animateAlpha(double to, double, Easing) override { alpha_ = to; }
    void matchAppearance() override {}
    void place() override {}
    void layout(bool) override {}
    void orderFront() override { visible_ = true; }
    void orderOut() override { visible_ = false; }
    void afterDrawn(std::function<void()> task) override {
        if (drawing_.held)
            drawing_.waiting.push_back(std::move(task));
        else
            task();
    }
    void scale(double, double, bool) override {}
    void resetScale() override {}
    HUDPoint pillCenter() const override { return {}; }
    std::unique_ptr<HUDChip> makeChip(const std::string&) override { return nullptr; }

private:
    HeldDrawing& drawing_;
    bool visible_ = false;
    double alpha_ = 0;
};

AudioDeviceRecord device(std::uint32_t id, std::string uid, std::string bus = "pci") {
    AudioDeviceRecord record;
    record.id = id;
    record.uid = uid;
    record.name = uid + " device";
    record.channels = 1;
    record.sampleRate = 48000;
    record.bus = std::move(bus);
    record.volume = 1;
    record.muted = false;
    return record;
}

std::vector<float> speech(double seconds) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * 16000));
    for (std::size_t index = 0; index < samples.size(); ++index) samples[index] = index % 2 ? 0.2f : -0.2f;
    return samples;
}

class DictationControllerTest : public ::testing::Test {
protected:
    // Over the scripted speech helper, or over `client` when given.
    explicit DictationControllerTest(SpeechClient* client = nullptr) : speechClient(client ? *client : engine) {
        hardware.setDevices(AudioDirection::input, {device(1, "mic"), device(3, "headset", "bluetooth")});
        hardware.setDevices(AudioDirection::output, {device(2, "speaker"), device(4, "headphones", "bluetooth")});
        hardware.setDefault(AudioDirection::input, "mic");
        hardware.setDefault(AudioDirection::output, "speaker");
        workspace.frontmost = editor;
        accessibility.focusOfApplication[editorPid] = field;
        accessibility.focusOfApplication[otherPid] = otherField;
        for (auto* element : {&field, &otherField}) {
            (*element)->editable = true;
            (*element)->caret = 0;
        }
        controller.onActivity = [this](Activity activity) { activities.push_back(activity); };
        keyboard.start([this](const RawKeyEvent& event) { (void)event; });
        hotkey.start();
        settle(); // the controller's start found nothing kept by an earlier quit
    }

    // The key held for `seconds` of speech, then released.
    void dictate(double seconds) {
        press();
        speak(seconds);
        release();
    }
    void press() {
        keyboard.press(rightControl);
        mainThread.runUntilIdle();
    }
    void release() {
        clock.advance(10ms);
        keyboard.release(rightControl);
        mainThread.runUntilIdle();
    }
    void speak(double seconds) {
        input.deliver(speech(seconds));
        clock.advance(std::chrono::milliseconds(static_cast<int>(seconds * 1000)));
        mainThread.runUntilIdle();
    }
    // The pipeline's worker and what it posts back.
    void settle() {
        worker.runUntilIdle();
        mainThread.runUntilIdle();
    }
    std::vector<HistoryItem> history() { return app.history.recent(10); }
    // The HUD's fade-out has ended.
    bool hudHidden() {
        clock.advance(1s);
        mainThread.runUntilIdle();
        return phase().kind() == Kind::hidden;
    }
    // Whatever the HUD shows has had the time to fade out.
    bool hudFaded() {
        clock.advance(10s);
        mainThread.runUntilIdle();
        return hudHidden();
    }
    const HUDPhase& phase() { return hud.model().phase(); }
    // Another controller over the same pieces: a quitting one, or the next start's. Its requests to the
    // desktop run on the main thread, or on a worker that the test runs itself.
    DictationController::Parts parts(Executor* desktopWorker = nullptr) {
        Executor& desk = desktopWorker ? *desktopWorker : mainThread;
        return {app, speechClient, pipeline, worker, worker, hud, recorder, muter, others, quiet, desk, hardware, sounds, hotkey, focus,
                workspace, inserter, nullptr, clock, mainThread, "app.corvane.Corvane", [] { return false; }};
    }
    // With the desktop's requests on `desktop`: a dictation recognised as `text`, up to its direct write,
    // which waits on the worker.
    void dictateUpToTheWrite(const std::string& text) {
        press();
        settleWithDesktop();
        speak(1.0);
        release();
        settleWithDesktop();
        engine.answer(text);
        settle();
        desktop.runUntilIdle(); // the look at the focus before the delivery
        mainThread.runUntilIdle();
    }
    void settleWithDesktop() {
        while (desktop.runUntilIdle() + worker.runUntilIdle() + mainThread.runUntilIdle() > 0) {
        }
    }

    testing::TemporaryFolder folder;
    testing::VirtualClock clock;
    testing::ManualExecutor mainThread;
    testing::ManualExecutor worker;
    testing::ManualExecutor quiet;
    testing::ManualExecutor desktop;
    testing::FakeAudioHardware hardware;
    testing::FakeAudioInput input{hardware};
    testing::FakePlaybackStreams streams;
    testing::RecordingSoundOutput soundOutput;
    testing::FakeKeyEventSource keyboard{clock, mainThread};
    testing::FakeAccessibility accessibility;
    testing::FakeWorkspace workspace;
    testing::InMemoryClipboard clipboard;
    testing::RecordingKeySynthesizer keys;
    testing::FixedMotionPreference motion{true};
    HeldDrawing drawing;
    testing::ScriptedSpeechClient engine;
    SpeechClient& speechClient; // what the controller asks
    testing::FakeDictationModel app{folder.path(), mainThread};
    RunningApplication editor{editorPid, "Editor", "org.example.Editor", "notes.txt"};
    RunningApplication other{otherPid, "Other", "org.example.Other", "other"};
    std::shared_ptr<FakeElement> field = FakeElement::make("text", "");
    std::shared_ptr<FakeElement> otherField = FakeElement::make("text", "");

    AudioRecorder recorder{hardware, input, mainThread, clock};
    OutputMuter muter{hardware, folder.path() / "muted-output.json"};
    OtherAppsMuter others{streams, folder.path() / "muted-streams.json"};
    Sounds sounds{soundOutput, tarvish::testing::buildTree::resources, folder.path() / "cache", mainThread};
    HotkeyMonitor hotkey{keyboard};
    FocusedElement focus{accessibility, workspace};
    TextInserter inserter{focus, clipboard, keys, clock, mainThread, mainThread};
    HUDController hud{clock, mainThread, motion,
                      [this](HUDModel&, std::function<void()>) {
                          return std::make_unique<SilentPanel>(drawing);
                      }};
    // A language-model service that the tests switch on through the provider setting; it fails unless a
    // test gives it other answers.
    std::function<HTTPResponse(const HTTPRequest&)> serviceAnswers = [](const HTTPRequest&) { return HTTPResponse{500, "{}"}; };
    std::shared_ptr<testing::ScriptedHTTPSession> service = std::make_shared<testing::ScriptedHTTPSession>(
        [this](const HTTPRequest& request) { return serviceAnswers(request); });
    DictationEngine pipeline{std::make_shared<Rewriter>(AnthropicBackend{"key"}, RewriteModel::haiku, service)};
    DictationController controller{DictationController::Parts{
        app, speechClient, pipeline, worker, worker, hud, recorder, muter, others, quiet, mainThread, hardware, sounds, hotkey, focus,
        workspace, inserter, nullptr, clock, mainThread, "app.corvane.Corvane", [] { return false; }}};
    std::vector<Activity> activities;
};

TEST_F(DictationControllerTest, HeldKeyRecordsRecognisesAndInsertsIntoTheFocusedField) {
    dictate(1.0);
    ASSERT_EQ(engine.pending.size(), 1u);
    EXPECT_EQ(engine.pending.front().samples.size(), 16000u);
    EXPECT_EQ(controller.activity(), Activity::processing);
    EXPECT_EQ(phase().kind(), Kind::processing);

    engine.answer("hello world");
    settle();
    EXPECT_EQ(field->content, "hello world");
    EXPECT_EQ(controller.activity(), Activity::idle);
    EXPECT_EQ(phase(), HUDPhase::done("已插入"));
    EXPECT_EQ(activities, (std::vector{Activity::recording, Activity::processing, Activity::idle}));

    const auto rows = history();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, "hello world");
    EXPECT_EQ(rows[0].outcome, "raw");
    EXPECT_EQ(rows[0].bundleID, "org.example.Editor");
    EXPECT_DOUBLE_EQ(rows[0].durationSeconds, 1.0);
    EXPECT_EQ(app.log, (std::vector<std::string>{"warmUp", "queue hello world", "learnVoice mic mic device"}));
    // The output was silenced while the user spoke and is given back.
    EXPECT_EQ(hardware.device(AudioDirection::output, 2)->muted, false);
}

// The start and the delivery each ask for the front application, the focus, the lock and the service's
// switch once. The spacing before the text comes from the context read at the start where it may be
// read; where it may not, only the character before the caret is read for it.
TEST_F(DictationControllerTest, ADeliveryLooksAtTheFocusOnceAndReadsTheFieldOnlyForItsSpacing) {
    for (bool excluded : {false, true}) {
        app.current.contextExcluded = excluded ? std::vector<std::string>{"org.example.Editor"} : std::vector<std::string>{};
        field->content = "Hello";
        field->caret = 5;
        int walks = workspace.frontmostQueries, locks = workspace.lockQueries;
        auto lookups = accessibility.focusQueries.size();
        press();
        EXPECT_EQ(workspace.frontmostQueries - walks, 1);
        EXPECT_EQ(accessibility.focusQueries.size() - lookups, 1u);
        EXPECT_EQ(workspace.lockQueries - locks, 1);
        speak(1.0);
        release();
        walks = workspace.frontmostQueries, locks = workspace.lockQueries;
        const int switches = accessibility.enabledQueries;
        lookups = accessibility.focusQueries.size();
        field->charactersRead = 0;
        engine.answer("world");
        settle();
        EXPECT_EQ(field->content, "Hello world") << (excluded ? "excluded" : "allowed");
        EXPECT_EQ(workspace.frontmostQueries - walks, 1);
        EXPECT_EQ(accessibility.focusQueries.size() - lookups, 1u);
        EXPECT_EQ(workspace.lockQueries - locks, 1);
        EXPECT_EQ(accessibility.enabledQueries - switches, 1);
        EXPECT_EQ(field->charactersRead, excluded ? 2 : 0) << (excluded ? "excluded" : "allowed");
    }
}

// The input's name is known from the start of the recording: between the release and the recognition
// request the audio server is asked nothing about inputs, and voice learning still names the device.
TEST_F(DictationControllerTest, TheReleaseAsksTheAudioServerNothingAboutInputsBeforeRecognition) {
    press();
    speak(1.0);
    const int listings = hardware.inputListings();
    release();
    ASSERT_EQ(engine.pending.size(), 1u);
    EXPECT_EQ(hardware.inputListings(), listings);
    engine.answer("hello");
    settle();
    EXPECT_EQ(app.log.back(), "learnVoice mic mic device");
}

TEST_F(DictationControllerTest, RefusalsLeaveTheControllerIdleWithTheirMessage) {
    struct Case {
        std::function<void()> arrange;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[this] { app.engineMessage = "正在加载语音模型…"; }, "正在加载语音模型…"},
        // A model that failed is asked for again by the press.
        {[this] {
             app.engineMessage = "找不到下载服务器，这台电脑可能没有联网。连上网络后点「重试」，已下载的部分会保留。";
             app.engineFailing = true;
         },
         "语音模型没装好 · 已经在重试"},
        {[this] { app.microphone = false; }, "需要麦克风权限：在设置里打开"},
        {[this] { field->roleName = "password text"; }, "当前是密码输入或锁屏状态，Corvane不会录音"},
        // Both at once: the engine's message wins.
        {[this] {
             app.engineMessage = "语音模型还没准备好";
             workspace.locked = true;
         },
         "语音模型还没准备好"},
    };
    for (const auto& [arrange, message] : cases) {
        app.engineMessage.clear();
        app.engineFailing = false;
        app.log.clear();
        app.microphone = true;
        field->roleName = "text";
        workspace.locked = false;
        arrange();
        controller.begin(false);
        mainThread.runUntilIdle();
        EXPECT_EQ(controller.activity(), Activity::idle) << message;
        EXPECT_EQ(phase(), HUDPhase::error(message));
        EXPECT_TRUE(input.openings().empty());
        EXPECT_EQ(app.log == std::vector<std::string>{"retryEngine"}, app.engineFailing) << message;
    }
}

TEST_F(DictationControllerTest, TooShortARecordingIsDiscardedWithoutRecognition) {
    dictate(0.3);
    EXPECT_TRUE(engine.pending.empty());
    EXPECT_EQ(controller.activity(), Activity::idle);
    EXPECT_EQ(phase(), HUDPhase::error("录音太短，没有收到声音"));
    EXPECT_TRUE(history().empty());
}

TEST_F(DictationControllerTest, CancelKeepsALongRecordingAndSavesItsLocalTextToHistory) {
    app.current.provider = ProviderKind::anthropicKey;
    press();
    speak(2.0);
    controller.cancel();
    EXPECT_EQ(controller.activity(), Activity::idle);
    ASSERT_TRUE(controller.recoverable());
    EXPECT_EQ(controller.recoverable()->samples.size(), 32000u);
    EXPECT_EQ(controller.recoverable()->device, "mic");

    engine.answer("kept text");
    settle();
    const auto rows = history();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].outcome, "cancelled");
    EXPECT_EQ(rows[0].text, "kept text");
    EXPECT_TRUE(service->requests().empty()) << "a cancelled dictation never leaves the machine";
    EXPECT_EQ(phase(), HUDPhase::saved("已取消 · 文字已存到历史"));
    EXPECT_EQ(field->content, "") << "a cancelled dictation is never inserted";
}

// The cancelled text's HUD waits for the history's answer: it never says the text is stored before
// it is, nor when it could not be.
TEST_F(DictationControllerTest, ACancelledTextTheHistoryCouldNotStoreSaysSo) {
    app.historyFails = true;
    app.historyHeld = true;
    press();
    speak(2.0);
    controller.cancel();
    engine.answer("kept text");
    settle();
    EXPECT_TRUE(hudHidden()) << "nothing is claimed before the history answers";
    app.answerHistory();
    mainThread.runUntilIdle();
    EXPECT_EQ(phase(), HUDPhase::error("已取消 · 但没能存进历史"));
    EXPECT_TRUE(controller.recoverable()) << "the recording can still be recovered";
}

// With recordings kept, a delivered and a cancelled dictation reach the history with their recording.
TEST_F(DictationControllerTest, KeptRecordingsGoWithTheirHistoryEntries) {
    app.current.keepAudio = true;
    dictate(1.0);
    engine.answer("delivered");
    settle();
    press();
    speak(2.0);
    controller.cancel();
    engine.answer("cancelled");
    settle();
    const auto rows = history();
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        ASSERT_TRUE(row.audioFile) << row.text;
        EXPECT_TRUE(std::filesystem::exists(app.history.directory() / *row.audioFile)) << row.text;
    }
}

// Quitting waits for the cancelled recording to reach the history, shows no HUD for it, and lets no
// new dictation begin meanwhile.
TEST_F(DictationControllerTest, AtQuitTheSettledCallbackComesOnceTheRecordingIsInTheHistory) {
    press();
    speak(2.0);
    int settled = 0;
    controller.cancelForQuit([&] { ++settled; });
    EXPECT_EQ(settled, 0) << "the recording is still being recognised";
    controller.begin(true);
    mainThread.runUntilIdle();
    EXPECT_EQ(controller.activity(), Activity::idle) << "nothing begins while quitting";

    engine.answer("kept at quit");
    settle();
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].outcome, "cancelled");
    EXPECT_EQ(settled, 1);
    EXPECT_TRUE(hudHidden());
}

TEST_F(DictationControllerTest, AtQuitAFailedRecognitionEndsTheWaitWithoutAnError) {
    press();
    speak(2.0);
    int settled = 0;
    controller.cancelForQuit([&] { ++settled; });
    engine.fail("helper gone");
    settle();
    EXPECT_EQ(settled, 1);
    EXPECT_TRUE(history().empty());
    EXPECT_TRUE(hudHidden()) << "no error shown while quitting";
    EXPECT_FALSE(std::filesystem::is_empty(app.history.directory() / "Unfinished")) << "kept for the next start";
}

// A recording whose text is not known when the quit ends is kept privately in the history folder, and
// the next start recognises it into a cancelled entry, with its recording only when recordings are kept.
TEST_F(DictationControllerTest, AtQuitARecordingNeverRecognisedIsKeptAndRecognisedAtTheNextStart) {
    const auto wait = std::chrono::milliseconds(static_cast<int>(DictationController::quitDeliveryWait * 1000));
    struct Case {
        std::string name;
        bool keepAudio;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases = {
        {"in processing", false, [this] { dictate(1.0); }},
        {"recording", true, [this] {
             press();
             speak(2.0);
         }},
    };
    const auto unfinished = app.history.directory() / "Unfinished";
    for (const auto& [name, keepAudio, arrange] : cases) {
        app.current.keepAudio = keepAudio;
        const auto stored = history().size();
        {
            DictationController quitting{parts()};
            settle();
            arrange();
            int settled = 0;
            quitting.cancelForQuit([&] { ++settled; });
            clock.advance(wait);
            settle();
            EXPECT_EQ(settled, 0) << name << ": the recognition never answers";
            ASSERT_EQ(engine.pending.size(), 1u) << name;
        } // the process ends, and its HUD with it
        engine.pending.clear();
        hud.hide();
        EXPECT_EQ(history().size(), stored) << name;
        EXPECT_FALSE(std::filesystem::is_empty(unfinished)) << name;

        DictationController next{parts()};
        settle();
        ASSERT_EQ(engine.pending.size(), 1u) << name << ": the next start recognises it";
        engine.answer(name);
        settle();
        settle(); // the kept copy is removed off the main thread
        const auto rows = history();
        ASSERT_EQ(rows.size(), stored + 1) << name;
        EXPECT_EQ(rows[0].text, name);
        EXPECT_EQ(rows[0].outcome, "cancelled") << name;
        EXPECT_EQ(rows[0].bundleID, "org.example.Editor") << name;
        EXPECT_EQ(rows[0].audioFile.has_value(), keepAudio) << name;
        EXPECT_TRUE(std::filesystem::is_empty(unfinished)) << name;
        EXPECT_TRUE(hudHidden()) << name << ": the next start shows nothing of it";
    }
}

// The last quit kept a recording that the start is still recognising when the user clears the history,
// or one older than the history keeps while the start's pruning reads the same folder: it reaches the
// history neither now nor, through a quit in between, at a later start.
TEST_F(DictationControllerTest, WhatTheStartStillRecognisesStaysClearedAndWithinTheHistorysAge) {
    struct Case {
        std::string id;
        bool old; // 40 days before the clock's now, else said just now and cleared
        bool quitsBeforeTheAnswer;
    };
    const std::vector<Case> cases = {
        {"older than the history keeps", true, false},
        {"cleared while recognised", false, false},
        {"cleared, and a quit before it was recognised", false, true},
    };
    app.current.historyDays = 30;
    const auto unfinished = app.history.directory() / "Unfinished";
    for (const auto& [name, old, quits] : cases) {
        const bool clears = !old;
        std::this_thread::sleep_for(5ms); // said after the clearing of the case before, to the millisecond
        UnfinishedDictations kept(app.history.directory());
        HistoryItem item{name, old ? clock.now() - std::chrono::days(40) : std::chrono::system_clock::now(), "", "",
                         "Editor", "org.example.Editor", 2.0, 0, "cancelled", std::nullopt, 0};
        ASSERT_TRUE(kept.keep({item, false, speech(2.0)})) << name;
        {
            DictationController next{parts()};
            settle();
            if (clears) {
                ASSERT_EQ(engine.pending.size(), 1u) << name << ": the helper is still loading its model";
                app.history.deleteAll();
                app.history.recent(1); // the clearing is through
            }
            if (quits)
                next.cancelForQuit([] {}); // and the process ends before the helper answers
            else if (!engine.pending.empty())
                engine.answer("said before");
            settle();
            settle(); // a kept copy is removed off the main thread
        }
        engine.pending.clear();
        EXPECT_TRUE(history().empty()) << name;
        EXPECT_TRUE(kept.all().empty()) << name;
        EXPECT_TRUE(std::filesystem::is_empty(unfinished)) << name;

        DictationController later{parts()};
        settle();
        EXPECT_TRUE(engine.pending.empty()) << name << ": a later start finds nothing";
        hud.hide();
    }
}

// Once quitting, a recover starts nothing and a further quit changes nothing: the first quit's wait
// ends when what it waits for is in the history.
TEST_F(DictationControllerTest, WhileQuittingARecoverOrASecondQuitDoesNotCutTheWaitShort) {
    press();
    speak(2.0);
    int settled = 0;
    controller.cancelForQuit([&] { ++settled; });
    ASSERT_TRUE(controller.recoverable());
    controller.recoverLast();
    controller.cancelForQuit([] {});
    settle();
    EXPECT_EQ(engine.pending.size(), 1u) << "only the cancelled recording is recognised";
    EXPECT_EQ(controller.activity(), Activity::idle);
    engine.answer("kept at quit");
    settle();
    EXPECT_EQ(settled, 1);
    ASSERT_EQ(history().size(), 1u);
    release();

    DictationController quitting{parts()};
    dictate(1.0);
    int first = 0;
    quitting.cancelForQuit([&] { ++first; });
    quitting.cancelForQuit([] {});
    engine.answer("delivered");
    settle();
    EXPECT_EQ(field->content, "delivered");
    EXPECT_EQ(first, 1) << "the first quit's wait ends with the delivery";
}

TEST_F(DictationControllerTest, AtQuitWithNothingRecordedTheWaitEndsAtOnce) {
    int settled = 0;
    controller.cancelForQuit([&] { ++settled; });
    EXPECT_EQ(settled, 1);
}

// Quitting never drops a finished recording: it is delivered within the wait, or its recognised text
// is kept in the history, whether the clean-up or the recognition is what takes too long.
TEST_F(DictationControllerTest, AtQuitADictationInProcessingIsDeliveredOrKept) {
    const auto wait = std::chrono::milliseconds(static_cast<int>(DictationController::quitDeliveryWait * 1000));
    struct Case {
        std::string name;
        std::function<void()> during; // between the quit and the end of its wait
        std::function<void()> after;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {"delivered in time",
         [this] {
             engine.answer("in time");
             settle();
         },
         [] {}, "raw"},
        {"slow clean-up",
         [this] {
             engine.answer("slow clean-up");
             mainThread.runUntilIdle(); // the clean-up is queued on the worker and never starts in time
         },
         [this] { settle(); }, "cancelled"},
        {"slow recognition", [] {}, [this] {
             engine.answer("slow recognition");
             settle();
         },
         "cancelled"},
    };
    for (const auto& [name, during, after, outcome] : cases) {
        DictationController quitting{parts()};
        field->content = "";
        const auto stored = history().size();
        press();
        speak(1.0);
        release();
        ASSERT_EQ(quitting.activity(), Activity::processing) << name;
        int settled = 0;
        quitting.cancelForQuit([&] { ++settled; });
        during();
        clock.advance(wait);
        mainThread.runUntilIdle();
        after();
        EXPECT_EQ(settled, 1) << name;
        const auto rows = history();
        ASSERT_EQ(rows.size(), stored + 1) << name;
        EXPECT_EQ(rows[0].outcome, outcome) << name;
        EXPECT_EQ(rows[0].text, outcome == "raw" ? "in time" : name) << name;
        EXPECT_EQ(field->content, outcome == "raw" ? "in time" : "") << name << ": nothing is inserted after the wait";
        EXPECT_EQ(quitting.activity(), Activity::idle) << name;
    }
}

TEST_F(DictationControllerTest, CancelOfAShortRecordingDropsIt) {
    press();
    speak(1.9);
    controller.cancel();
    EXPECT_FALSE(controller.recoverable());
    EXPECT_TRUE(engine.pending.empty());
    EXPECT_TRUE(hudHidden());
}

// The cancelled processing's recognition answers later: it must not deliver, store or touch the HUD.
TEST_F(DictationControllerTest, CancelledProcessingNeverDeliversWhenItsRecognitionReturns) {
    dictate(1.0);
    controller.cancel();
    EXPECT_EQ(controller.activity(), Activity::idle);
    engine.answer("too late");
    settle();
    EXPECT_EQ(field->content, "");
    EXPECT_TRUE(history().empty());
    EXPECT_TRUE(hudHidden());
}

TEST_F(DictationControllerTest, CancelBeforeTheCleanUpStartsSendsNothingToTheLanguageModel) {
    app.current.provider = ProviderKind::anthropicKey;
    dictate(1.0);
    engine.answer("secret words");
    mainThread.runUntilIdle(); // the clean-up is queued on the worker, not yet started
    controller.cancel();
    settle();
    EXPECT_TRUE(service->requests().empty());
    EXPECT_EQ(field->content, "");
    EXPECT_TRUE(history().empty());
}

// A cancel while the text is on its way into the field: a write the worker has not begun never runs,
// and whatever the write answers, nothing is pasted after it and no delivery is stored.
TEST_F(DictationControllerTest, ACancelDuringTheWriteDeliversNothingMore) {
    struct Case {
        std::string name;
        bool writeBegun; // before the cancel
        bool refused;
        std::string inField;
    };
    const std::vector<Case> cases = {
        {"write still queued", false, false, ""},
        {"write refused", true, true, ""},
        {"write landed", true, false, "hello"}, // it began before the cancel: there is no taking it back
    };
    for (const auto& [name, writeBegun, refused, inField] : cases) {
        DictationController onWorker{parts(&desktop)};
        settleWithDesktop();
        field->content = "";
        field->refusesWrites = refused;
        const auto stored = history().size();
        dictateUpToTheWrite("hello");
        ASSERT_EQ(desktop.pending(), 1u) << name << ": the write waits on the worker";
        if (writeBegun) desktop.runUntilIdle();
        onWorker.cancel();
        settleWithDesktop();
        EXPECT_EQ(field->content, inField) << name;
        EXPECT_EQ(field->writes.size(), writeBegun ? 1u : 0u) << name;
        EXPECT_TRUE(keys.sent.empty()) << name << ": nothing pasted";
        EXPECT_TRUE(clipboard.transientWrites.empty()) << name;
        EXPECT_EQ(history().size(), stored) << name;
        EXPECT_EQ(onWorker.activity(), Activity::idle) << name;
        EXPECT_TRUE(hudFaded()) << name;
        field->writes.clear();
        keys.sent.clear();
        clipboard.transientWrites.clear();
    }
}

// The quit's wait ends while the text still waits for the worker: the write never runs as the process
// exits, and the text reaches the next start's history as a cancelled dictation.
TEST_F(DictationControllerTest, AWriteStillQueuedWhenTheQuitEndsNeverLands) {
    {
        DictationController quitting{parts(&desktop)};
        settleWithDesktop();
        dictateUpToTheWrite("hello");
        ASSERT_EQ(desktop.pending(), 1u);
        quitting.cancelForQuit([] {});
        mainThread.runUntilIdle();
    } // the process ends
    desktop.runUntilIdle(); // the desktop worker's end runs what was queued on it
    mainThread.runUntilIdle();
    EXPECT_EQ(field->content, "");
    EXPECT_TRUE(field->writes.empty());
    EXPECT_TRUE(keys.sent.empty());
    hud.hide();

    DictationController next{parts()};
    settle();
    settle();
    const auto rows = history();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, "hello");
    EXPECT_EQ(rows[0].outcome, "cancelled");
}

// An old dictation's failed recognition after a newer dictation began must leave the new one alone.
TEST_F(DictationControllerTest, StaleRecognitionFailureLeavesANewerRecordingAlone) {
    dictate(1.0);
    controller.cancel();
    press();
    speak(0.5);
    engine.fail("helper gone");
    mainThread.runUntilIdle();
    EXPECT_EQ(controller.activity(), Activity::recording);
    EXPECT_EQ(phase().kind(), Kind::listening);
    EXPECT_FALSE(controller.recoverable());
}

TEST_F(DictationControllerTest, FailedRecognitionCanBeRecoveredIntoTheAppInFrontNow) {
    dictate(1.0);
    engine.fail("helper gone");
    mainThread.runUntilIdle();
    EXPECT_EQ(phase(), HUDPhase::error("语音识别失败 · 录音已保存，可在状态栏图标里重试"));
    ASSERT_TRUE(controller.recoverable());

    workspace.frontmost = other;
    controller.recoverLast();
    mainThread.runUntilIdle();
    ASSERT_EQ(engine.pending.size(), 1u);
    EXPECT_EQ(engine.pending.front().samples.size(), 16000u);
    engine.answer("recovered");
    settle();
    EXPECT_EQ(otherField->content, "recovered");
    EXPECT_FALSE(controller.recoverable());
    EXPECT_EQ(history().at(0).bundleID, "org.example.Other");
}

// What is said is on disk from the press until the history holds it, and a recording whose recognition
// failed stays there while it is the one to recover; nothing of the audio stays for a user who keeps no
// recordings once the entry is written, nor of a recording that ends with nothing kept.
TEST_F(DictationControllerTest, TheRecordingIsOnDiskFromWhenItIsSaidUntilTheHistoryHoldsIt) {
    const auto unfinished = app.history.directory() / "Unfinished";
    auto recordingsOnDisk = [&] {
        settle();
        std::error_code absent;
        int count = 0;
        for (std::filesystem::directory_iterator entry(unfinished, absent), end; !absent && entry != end; ++entry)
            count += entry->path().extension() == ".wav";
        return count;
    };
    app.current.keepAudio = false;
    press();
    speak(1.0);
    EXPECT_EQ(recordingsOnDisk(), 1) << "while it is said";
    release();
    EXPECT_EQ(recordingsOnDisk(), 1) << "while it is recognised";
    engine.answer("first");
    settle();
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(recordingsOnDisk(), 0) << "in the history";

    auto failOne = [&] {
        dictate(1.0);
        engine.fail("helper gone");
        mainThread.runUntilIdle();
    };
    failOne();
    EXPECT_EQ(recordingsOnDisk(), 1) << "the recording the HUD says is kept";
    failOne();
    EXPECT_EQ(recordingsOnDisk(), 1) << "only the last one is recoverable";
    controller.recoverLast();
    mainThread.runUntilIdle();
    EXPECT_EQ(recordingsOnDisk(), 1) << "while it is recovered";
    engine.answer("recovered");
    settle();
    EXPECT_EQ(history().size(), 2u);
    EXPECT_EQ(recordingsOnDisk(), 0) << "recovered into the history";

    failOne();
    dictate(1.0);
    engine.answer("next");
    settle();
    EXPECT_EQ(recordingsOnDisk(), 0) << "no longer recoverable once the next dictation is delivered";

    dictate(0.3);
    EXPECT_EQ(recordingsOnDisk(), 0) << "too short";
    press();
    speak(1.0);
    controller.cancel();
    EXPECT_EQ(recordingsOnDisk(), 0) << "cancelled before it was worth keeping";
}

TEST_F(DictationControllerTest, SwitchingApplicationsDuringProcessingParksTheText) {
    dictate(1.0);
    workspace.frontmost = other;
    engine.answer("parked text");
    settle();
    EXPECT_EQ(otherField->content, "") << "the text never goes into another application's field";
    EXPECT_EQ(phase().kind(), Kind::noField);
    EXPECT_EQ(hud.model().parkReason, "你切换了窗口 · 文字已收进状态栏图标");
    EXPECT_EQ(clipboard.take(), "parked text");
    EXPECT_FALSE(app.pendingText);
    clock.advance(700ms);
    mainThread.runUntilIdle();
    EXPECT_EQ(app.pendingText, "parked text");
    EXPECT_EQ(history().at(0).text, "parked text");
}

// The user goes to another window after the delivery's look, while the direct write and the clipboard
// work before the keys take their time: the keys are not sent there, and the text is parked as for a
// switch during processing.
TEST_F(DictationControllerTest, SwitchingApplicationsJustBeforeThePasteKeysParksTheText) {
    DictationController onWorker{parts(&desktop)};
    settleWithDesktop();
    field->refusesWrites = true;
    dictateUpToTheWrite("parked text");
    ASSERT_EQ(desktop.pending(), 1u) << "the write waits on the worker";
    workspace.frontmost = other;
    settleWithDesktop();
    EXPECT_TRUE(keys.sent.empty()) << "no keys into another application";
    EXPECT_EQ(phase().kind(), Kind::noField);
    EXPECT_EQ(hud.model().parkReason, "你切换了窗口 · 文字已收进状态栏图标");
    EXPECT_EQ(clipboard.take(), "parked text");
    clock.advance(700ms);
    mainThread.runUntilIdle();
    EXPECT_EQ(app.pendingText, "parked text");
    EXPECT_EQ(history().at(0).text, "parked text");
}

// The owner of the user's clipboard did not answer: the text is not pasted over what it holds, and waits
// in the status item instead, with the clipboard left as it was.
TEST_F(DictationControllerTest, AClipboardThatCannotBeReadIsNotPastedOverAndTheTextIsParked) {
    field->ignoresWrites = true;
    const ClipboardSnapshot usersClipboard = {{{testing::InMemoryClipboard::plainText, "copied earlier"}}};
    clipboard.contents() = usersClipboard;
    clipboard.ownerSilent(true);
    dictate(1.0);
    engine.answer("kept text");
    settle();
    EXPECT_TRUE(keys.sent.empty());
    EXPECT_EQ(phase().kind(), Kind::noField);
    EXPECT_EQ(hud.model().parkReason, "剪贴板没有应答，没有粘贴以免覆盖它 · 文字已收进状态栏图标");
    clock.advance(700ms);
    mainThread.runUntilIdle();
    EXPECT_EQ(app.pendingText, "kept text");
    EXPECT_EQ(clipboard.contents(), usersClipboard);
    EXPECT_TRUE(clipboard.transientWrites.empty());
    EXPECT_EQ(history().at(0).text, "kept text");

    // A history that fails names where the text went.
    app.historyFails = true;
    app.historyHeld = true;
    dictate(1.0);
    engine.answer("kept again");
    settle();
    app.answerHistory();
    for (int step = 0; step < 20; ++step) {
        clock.advance(100ms);
        mainThread.runUntilIdle();
    }
    EXPECT_EQ(phase(), HUDPhase::error("已收进状态栏图标 · 但没能存进历史"));
}

// A full disk refuses the entry: the HUD says it is stored once there is room, it waits on disk where it
// fits, and the next write that goes through takes it along, with its recording.
TEST_F(DictationControllerTest, ATextTheFullDiskRefusedIsStoredWithTheNextWriteThatGoesThrough) {
    app.current.keepAudio = true;
    app.historyFails = app.historyFull = true;
    dictate(1.0);
    engine.answer("said on a full disk");
    settle();
    EXPECT_EQ(field->content, "said on a full disk");
    EXPECT_EQ(phase(), HUDPhase::error("已插入 · 磁盘满了，有空间时再存进历史"));
    EXPECT_TRUE(history().empty());
    settle(); // the copy is written off the main thread
    const auto kept = UnfinishedDictations(app.history.directory()).all();
    ASSERT_EQ(kept.size(), 1u) << "waiting on disk as well";
    EXPECT_EQ(kept[0].item.text, "said on a full disk");

    app.historyFails = app.historyFull = false;
    ASSERT_TRUE(hudFaded());
    dictate(1.0);
    engine.answer("room again");
    settle();
    EXPECT_EQ(phase(), HUDPhase::done("已插入"));
    const auto rows = history();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].text, "said on a full disk");
    EXPECT_TRUE(rows[1].audioFile) << "with its recording";
    settle();
    EXPECT_TRUE(UnfinishedDictations(app.history.directory()).all().empty());

    // Another failure is no reason to wait: the entry is given up as before.
    app.historyFails = true;
    dictate(1.0);
    engine.answer("locked out");
    settle();
    EXPECT_EQ(phase(), HUDPhase::error("已插入 · 但没能存进历史"));
    app.historyFails = false;
    dictate(1.0);
    engine.answer("after the lock");
    settle();
    EXPECT_EQ(history().size(), 3u);
}

// Space came back only after the dictation: the quit keeps the entry that waited, and the next start
// stores it.
TEST_F(DictationControllerTest, AnEntryWaitingForRoomAtTheQuitIsStoredAtTheNextStart) {
    app.historyFails = app.historyFull = true;
    {
        DictationController quitting{parts()};
        settle();
        dictate(1.0);
        engine.answer("waited for room");
        settle();
        EXPECT_EQ(phase(), HUDPhase::error("已插入 · 磁盘满了，有空间时再存进历史"));
        app.historyFails = app.historyFull = false;
        quitting.cancelForQuit([] {});
        settle();
    }
    hud.hide();
    EXPECT_TRUE(history().empty());
    DictationController next{parts()};
    settle();
    const auto rows = history();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].text, "waited for room");
}

// What the HUD adds once the history has answered: a recording the disk could not take, and, at the
// first dictation only, a history kept in a temporary folder.
TEST_F(DictationControllerTest, TheHUDSaysWhatTheHistoryCouldNotKeep) {
    app.current.keepAudio = true;
    std::filesystem::remove_all(app.history.directory() / "audio");
    Files::writeAtomically(app.history.directory() / "audio", "not a folder");
    dictate(1.0);
    engine.answer("no recording");
    settle();
    EXPECT_EQ(phase(), HUDPhase::error("已插入 · 文字已存，录音没能保存"));
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].audioFile, std::nullopt);

    ASSERT_TRUE(hudFaded());
    press();
    speak(2.0);
    controller.cancel();
    release();
    engine.answer("cancelled, no recording");
    settle();
    EXPECT_EQ(phase(), HUDPhase::error("已取消 · 文字已存，录音没能保存"));

    app.current.keepAudio = false;
    app.historyInTemporaryFolder = true;
    for (const HUDPhase& expected :
         {HUDPhase::error("已插入 · 磁盘满了，历史先存在临时文件夹，有空间时移回"), HUDPhase::done("已插入")}) {
        ASSERT_TRUE(hudFaded());
        dictate(1.0);
        engine.answer("in a temporary history");
        settle();
        EXPECT_EQ(phase(), expected);
    }
}

TEST_F(DictationControllerTest, AResultForAPasswordFieldGoesOnlyToTheClipboard) {
    dictate(1.0);
    field->roleName = "password text";
    engine.answer("hunter2");
    settle();
    EXPECT_EQ(field->content, "");
    EXPECT_EQ(clipboard.take(), "hunter2");
    EXPECT_EQ(phase(), HUDPhase::error("当前是密码输入或锁屏状态，结果已复制到剪贴板"));
    EXPECT_TRUE(history().empty());
}

// The history answers after the text is in: the HUD says "inserted" at once and the failure once it is
// known, unless a newer dictation has the HUD by then.
TEST_F(DictationControllerTest, AnInsertedTextTheHistoryCouldNotStoreSaysSo) {
    app.historyFails = true;
    app.historyHeld = true;
    dictate(1.0);
    engine.answer("hello world");
    settle();
    EXPECT_EQ(field->content, "hello world");
    EXPECT_EQ(controller.activity(), Activity::idle);
    EXPECT_EQ(phase(), HUDPhase::done("已插入"));
    app.answerHistory();
    mainThread.runUntilIdle();
    EXPECT_EQ(phase(), HUDPhase::error("已插入 · 但没能存进历史"));

    dictate(1.0);
    engine.answer("second");
    settle();
    press();
    app.answerHistory();
    mainThread.runUntilIdle();
    EXPECT_EQ(phase().kind(), Kind::listening) << "a newer dictation keeps the HUD";
}

// The failure comes after the outcome has faded, or while a parked text is on its way into the status
// icon: it is shown all the same, naming where the text went.
TEST_F(DictationControllerTest, ALateHistoryFailureSaysWhereTheTextWent) {
    app.historyFails = true;
    app.historyHeld = true;
    struct Case {
        ProviderKind provider; // a service that fails: the raw text is inserted
        bool switchedAway;     // the text is parked and copied
        bool faded;            // the outcome has faded when the history answers
        std::string message;
    };
    const std::vector<Case> cases = {
        {ProviderKind::offline, false, true, "已插入 · 但没能存进历史"},
        {ProviderKind::offline, true, true, "已复制 · 但没能存进历史"},
        {ProviderKind::offline, true, false, "已复制 · 但没能存进历史"},
        {ProviderKind::anthropicKey, false, true, "已插入 · 但没能存进历史"},
    };
    for (const auto& [provider, switchedAway, faded, message] : cases) {
        workspace.frontmost = editor;
        app.current.provider = provider;
        dictate(1.0);
        if (switchedAway) workspace.frontmost = other;
        engine.answer("some words");
        settle();
        if (faded) ASSERT_TRUE(hudFaded()) << message;
        app.answerHistory();
        for (int step = 0; step < 20; ++step) {
            clock.advance(100ms);
            mainThread.runUntilIdle();
        }
        EXPECT_EQ(phase(), HUDPhase::error(message)) << (faded ? "faded" : "on show");
        EXPECT_TRUE(hudFaded()) << "briefly";
    }
}

// Another program holds the history's write lock: the store answers only after its busy wait, long after
// "inserted" has faded, and the failure reaches the HUD then.
TEST_F(DictationControllerTest, ALockedDatabasesLateFailureReachesTheHUD) {
    app.historyQueued = true;
    testing::HistoryLock lock(app.history.directory() / "history.sqlite");
    dictate(1.0);
    engine.answer("hello world");
    settle();
    EXPECT_EQ(field->content, "hello world");
    EXPECT_EQ(phase(), HUDPhase::done("已插入"));
    ASSERT_TRUE(hudFaded());
    ASSERT_TRUE(mainThread.runUntil([&] { return phase().kind() != Kind::hidden; }, 20s));
    EXPECT_EQ(phase(), HUDPhase::error("已插入 · 但没能存进历史"));
}

// Quitting waits for the history's answer to every write, a delivered dictation's and a cancelled one's.
TEST_F(DictationControllerTest, AtQuitTheWaitLastsUntilTheHistoryHasAnswered) {
    app.historyHeld = true;
    const std::vector<std::pair<std::string, std::function<void(DictationController&)>>> cases = {
        {"delivered", [this](DictationController& quitting) {
             dictate(1.0);
             engine.answer("delivered");
             settle();
             ASSERT_EQ(quitting.activity(), Activity::idle);
         }},
        {"cancelled", [this](DictationController&) {
             press();
             speak(2.0);
         }},
    };
    for (const auto& [name, arrange] : cases) {
        DictationController quitting{parts()};
        arrange(quitting);
        int settled = 0;
        quitting.cancelForQuit([&] { ++settled; });
        if (!engine.pending.empty()) engine.answer("kept at quit");
        settle();
        EXPECT_EQ(app.heldHistoryAnswers(), 1u) << name;
        EXPECT_EQ(settled, 0) << name << ": the write is still on its way";
        app.answerHistory();
        mainThread.runUntilIdle();
        EXPECT_EQ(settled, 1) << name;
    }
}

// A paste nobody read within its bound may still land: the HUD says so and offers the text to copy,
// never the paste keys, which would put it in twice. Read later, it is a paste after all.
TEST_F(DictationControllerTest, AnUnreadPasteSaysTheTextMayStillComeAndALateReadIsThePaste) {
    field->refusesWrites = true;
    dictate(1.0);
    engine.answer("late");
    settle();
    clock.advance(TextInserter::pasteBound);
    mainThread.runUntilIdle();
    EXPECT_EQ(phase(), HUDPhase::saved("应用没有回应 · 文字可能稍后出现，没有的话点复制"));
    EXPECT_EQ(hud.model().copyText, "late");
    EXPECT_EQ(clipboard.take(), "late");
    settle();
    EXPECT_EQ(phase(), HUDPhase::done("已插入"));
}

// Without synthetic keys the text is left on the clipboard, with the keys that paste it there: a
// terminal known only by its role is told Ctrl+Shift+V, not Ctrl+V.
TEST_F(DictationControllerTest, AnUnsentPasteNamesTheKeysOfTheApplication) {
    keys.available = false;
    const RunningApplication terminal{editorPid, "XTerm", "xterm", "bash"};
    const RunningApplication shell{editorPid, "Shell", "org.example.Shell", "bash"};
    const RunningApplication browser{editorPid, "Firefox", "firefox", "page"};
    struct Case {
        RunningApplication front;
        const char* role;
        const char* keys;
    };
    for (const auto& [front, role, keys] : {Case{terminal, "text", "Shift+Insert"}, Case{shell, "terminal", "Ctrl+Shift+V"},
                                            Case{browser, "text", "Ctrl+V"}}) {
        workspace.frontmost = front;
        field->roleName = role;
        dictate(1.0);
        engine.answer("ls");
        settle();
        EXPECT_EQ(phase(), HUDPhase::done(std::string("已复制，按 ") + keys + " 粘贴")) << *front.identifier;
        clock.advance(5s);
        mainThread.runUntilIdle();
    }
}

TEST_F(DictationControllerTest, AnEmptyResultIsRecoverableOnlyFromTwoSeconds) {
    for (double seconds : {1.9, 2.0}) {
        dictate(seconds);
        engine.answer("");
        settle();
        EXPECT_EQ(phase(), HUDPhase::error("没有听到内容"));
        EXPECT_EQ(controller.recoverable().has_value(), seconds >= 2.0) << seconds;
    }
    EXPECT_TRUE(history().empty());
}

TEST_F(DictationControllerTest, ATapStartsHandsFreeAndASecondTapFinishes) {
    press();
    release();
    EXPECT_EQ(controller.activity(), Activity::recording);
    EXPECT_EQ(phase(), HUDPhase::listening(true));
    speak(1.0);
    press();
    release();
    EXPECT_EQ(controller.activity(), Activity::processing);
    ASSERT_EQ(engine.pending.size(), 1u);
}

// A press the controller ignores (a dictation is being processed) or refuses leaves the key idle: the
// next hold records and delivers, and the dictation in processing is delivered too.
TEST_F(DictationControllerTest, AnIgnoredOrRefusedTapLeavesTheKeyReadyForTheNextHold) {
    struct Case {
        std::string name;
        bool tapToToggle;
        std::function<void()> arrange; // before the tap
        std::function<void()> clear;   // after it
    };
    const std::vector<Case> cases = {
        {"during processing, tap to toggle", true, [this] { dictate(1.0); },
         [this] {
             engine.answer("first");
             settle();
         }},
        {"during processing, no tap to toggle", false, [this] { dictate(1.0); },
         [this] {
             engine.answer("first");
             settle();
         }},
        {"engine loading", true, [this] { app.engineMessage = "正在加载语音模型…"; }, [this] { app.engineMessage.clear(); }},
        {"no microphone permission", true, [this] { app.microphone = false; }, [this] { app.microphone = true; }},
        {"the microphone does not open", true, [this] { input.refuse("mic"); },
         [this] {
             hardware.setDevices(AudioDirection::input, {device(1, "mic"), device(5, "second mic")});
             hardware.setDefault(AudioDirection::input, "second mic");
         }},
    };
    for (const auto& [name, tapToToggle, arrange, clear] : cases) {
        app.current.tapToToggle = tapToToggle;
        controller.applySettings();
        field->content = "";
        const auto stored = history().size();
        arrange();
        press();
        release();
        clear();
        EXPECT_FALSE(hotkey.isHandsFree()) << name;
        clock.advance(5s);
        mainThread.runUntilIdle();

        dictate(1.0);
        ASSERT_EQ(engine.pending.size(), 1u) << name << ": the hold after the tap records";
        engine.answer("second");
        settle();
        EXPECT_TRUE(field->content->ends_with("second")) << name << ": " << *field->content;
        const bool processed = name.starts_with("during processing");
        EXPECT_EQ(history().size(), stored + (processed ? 2 : 1)) << name;
        if (processed) EXPECT_EQ(field->content, "first second") << name << ": the tap dropped the first dictation";
        clock.advance(5s);
        mainThread.runUntilIdle();
    }
}

// The pill is up before anything that may block is asked: the focus, the audio server, the microphone.
// A release before it is drawn ends the press as a recording too short.
TEST_F(DictationControllerTest, ThePillIsShownBeforeTheFocusAndTheMicrophoneAreAsked) {
    drawing.held = true;
    const auto asked = accessibility.focusQueries.size();
    press();
    EXPECT_EQ(phase(), HUDPhase::listening(false));
    EXPECT_EQ(accessibility.focusQueries.size(), asked);
    EXPECT_TRUE(input.openings().empty());
    EXPECT_EQ(controller.activity(), Activity::recording);
    ASSERT_EQ(drawing.waiting.size(), 1u);
    drawing.held = false;
    std::exchange(drawing.waiting, {}).front()();
    mainThread.runUntilIdle();
    EXPECT_EQ(input.openings().size(), 1u);
    speak(1.0);
    release();
    ASSERT_EQ(engine.pending.size(), 1u);
    EXPECT_EQ(engine.pending.front().samples.size(), 16000u);

    engine.answer("hello");
    settle();

    drawing.held = true;
    press();
    clock.advance(300ms);
    release();
    EXPECT_EQ(controller.activity(), Activity::idle);
    EXPECT_EQ(phase(), HUDPhase::error("录音太短，没有收到声音"));
    ASSERT_EQ(drawing.waiting.size(), 1u);
    std::exchange(drawing.waiting, {}).front()();
    mainThread.runUntilIdle();
    EXPECT_EQ(input.openings().size(), 1u) << "the released press's late start opens nothing";
    EXPECT_EQ(controller.activity(), Activity::idle);
}

// The desktop's answers come from the worker: the key is answered on screen before them, an audio server
// that keeps the start waiting past the bound is named, and what the late answer opened is closed again.
TEST_F(DictationControllerTest, AnAudioServerThatDoesNotAnswerInTimeIsNamedAndItsLateMicrophoneClosed) {
    testing::ManualExecutor desktop;
    DictationController slow{DictationController::Parts{
        app, engine, pipeline, worker, worker, hud, recorder, muter, others, quiet, desktop, hardware, sounds, hotkey, focus,
        workspace, inserter, nullptr, clock, mainThread, "app.corvane.Corvane", [] { return false; }}};
    const auto answerDesktop = [&] {
        desktop.runUntilIdle();
        mainThread.runUntilIdle();
    };
    press();
    EXPECT_EQ(phase(), HUDPhase::listening(false));
    EXPECT_TRUE(accessibility.focusQueries.empty()) << "nothing is asked on the main thread";
    desktop.runUntilIdle(); // the look at the focus
    mainThread.runUntilIdle(); // ... whose answer asks the audio server
    clock.advance(std::chrono::milliseconds(static_cast<int>(DictationController::audioAnswerBound * 1000)));
    mainThread.runUntilIdle();
    EXPECT_EQ(phase(), HUDPhase::error("音频服务没有响应 · 这次没有录音，过一会儿再试"));
    EXPECT_EQ(slow.activity(), Activity::idle);
    desktop.runUntilIdle();
    EXPECT_EQ(input.openStreams(), 1u) << "the server answered late";
    mainThread.runUntilIdle();
    EXPECT_TRUE(testing::eventually([&] { return input.openStreams() == 0; })) << "closed on the recorder's queue";
    release();

    press();
    answerDesktop();
    answerDesktop();
    speak(1.0);
    release();
    ASSERT_EQ(engine.pending.size(), 1u) << "the next dictation records";
    EXPECT_EQ(engine.pending.front().samples.size(), 16000u);
}

// A server that keeps its connection but answers nothing (hung, or stopped) fails every request at once
// once the layer's bound has passed: the start says so, and dictation resumes when the server does.
TEST_F(DictationControllerTest, AStalledAudioServerIsNamedAndDictationResumesWithIt) {
    hardware.setAnswering(false);
    press();
    EXPECT_EQ(phase(), HUDPhase::error("音频服务没有响应 · 这次没有录音，过一会儿再试"));
    EXPECT_EQ(controller.activity(), Activity::idle);
    EXPECT_EQ(input.openStreams(), 0u);
    release();
    hardware.setAnswering(true);
    dictate(1.0);
    ASSERT_EQ(engine.pending.size(), 1u);
    engine.answer("hello");
    settle();
    EXPECT_EQ(field->content, "hello");
}

// The key's events in each phase of a dictation: what the activity becomes, and what the user sees.
TEST_F(DictationControllerTest, EachEventIsHandledAsItsPhaseAllows) {
    enum class Before { idle, starting, recording, processing };
    enum class Event { begin, finish, cancel };
    struct Case {
        Before before;
        Event event;
        Activity after;
        std::optional<HUDPhase> shown; // none: not checked
    };
    const std::vector<Case> cases = {
        {Before::idle, Event::begin, Activity::recording, HUDPhase::listening(false)},
        {Before::idle, Event::finish, Activity::idle, std::nullopt},
        {Before::idle, Event::cancel, Activity::idle, std::nullopt},
        {Before::starting, Event::begin, Activity::recording, HUDPhase::listening(true)},
        {Before::starting, Event::finish, Activity::idle, HUDPhase::error("录音太短，没有收到声音")},
        {Before::starting, Event::cancel, Activity::idle, std::nullopt},
        {Before::recording, Event::begin, Activity::recording, HUDPhase::listening(true)},
        {Before::recording, Event::finish, Activity::processing, HUDPhase::processing()},
        {Before::recording, Event::cancel, Activity::idle, std::nullopt},
        {Before::processing, Event::begin, Activity::processing, HUDPhase::processing()},
        {Before::processing, Event::finish, Activity::processing, HUDPhase::processing()},
        {Before::processing, Event::cancel, Activity::idle, std::nullopt},
    };
    for (const auto& [before, event, after, shown] : cases) {
        const std::string name = "phase " + std::to_string(static_cast<int>(before)) + ", event " +
                                 std::to_string(static_cast<int>(event));
        drawing.held = before == Before::starting;
        if (before != Before::idle) controller.begin(false);
        mainThread.runUntilIdle();
        if (before == Before::recording || before == Before::processing) speak(1.0);
        if (before == Before::processing) controller.finish();
        ASSERT_EQ(controller.activity(), before == Before::idle         ? Activity::idle
                                         : before == Before::processing ? Activity::processing
                                                                      : Activity::recording)
            << name;

        switch (event) {
        case Event::begin: controller.begin(false); break;
        case Event::finish: controller.finish(); break;
        case Event::cancel: controller.cancel(); break;
        }
        mainThread.runUntilIdle();
        EXPECT_EQ(controller.activity(), after) << name;
        if (shown) {
            EXPECT_EQ(phase(), *shown) << name;
        }

        controller.cancel();
        drawing.held = false;
        for (auto& drawn : std::exchange(drawing.waiting, {})) drawn();
        engine.pending.clear();
        settle();
        ASSERT_EQ(controller.activity(), Activity::idle) << name;
        EXPECT_TRUE(testing::eventually([&] { return input.openStreams() == 0; })) << name << ": nothing is left recording";
    }
}

TEST_F(DictationControllerTest, ThePhoneMicrophoneRecordsWhatThePhoneSends) {
    app.current.microphoneUID = TarvishSettings::phoneMicrophoneUID;
    app.phoneIsReady = true;
    app.phoneAccepts = true;
    press();
    ASSERT_TRUE(app.phoneAudio);
    EXPECT_TRUE(input.openings().empty()) << "the computer's microphone stays closed";
    app.phoneAudio(speech(1.0));
    clock.advance(1s);
    mainThread.runUntilIdle();
    release();
    ASSERT_EQ(engine.pending.size(), 1u);
    EXPECT_EQ(engine.pending.front().samples.size(), 16000u);
    engine.answer("from the phone");
    settle();
    EXPECT_EQ(field->content, "from the phone");
}

// Another application records (a call): nothing is silenced and the microphone cancels the echo.
TEST_F(DictationControllerTest, DuringACallNothingIsMutedAndTheEchoIsCancelled) {
    hardware.setCaptureStreams(std::vector<CaptureStreamRecord>{{4300, "org.example.Meeting", true, false}});
    press();
    speak(1.0);
    EXPECT_TRUE(hud.model().inCall());
    ASSERT_EQ(input.openings().size(), 1u);
    EXPECT_TRUE(input.openings()[0].echoCancel);
    EXPECT_EQ(hardware.device(AudioDirection::output, 2)->muted, false);
    EXPECT_FALSE(hud.model().note());
    release();
    ASSERT_EQ(engine.pending.size(), 1u);
}

// The server's echo canceller did not run within the layer's bound: the recording goes on, and the
// HUD says that the call's first words may be missing from it.
TEST_F(DictationControllerTest, AnEchoCancellerThatIsLateToRunIsShown) {
    hardware.setCaptureStreams(std::vector<CaptureStreamRecord>{{4300, "org.example.Meeting", true, false}});
    input.setCancellerLate(true);
    press();
    EXPECT_EQ(controller.activity(), Activity::recording);
    EXPECT_EQ(hud.model().note(), "回声消除启动得慢 · 开头几个字可能没录上");
    speak(1.0);
    release();
    EXPECT_EQ(engine.pending.size(), 1u);
}

TEST_F(DictationControllerTest, AMicrophoneThatDeliversOnlySilenceIsNamed) {
    press();
    for (int half = 0; half < 6; ++half) {
        input.deliver(std::vector<float>(8000, 0.0f));
        clock.advance(500ms);
        mainThread.runUntilIdle();
    }
    EXPECT_TRUE(hud.model().micSilent());
    release();
    engine.answer("");
    settle();
    EXPECT_EQ(phase(), HUDPhase::error("麦克风没有收到任何声音 · 检查麦克风是否被静音，或在设置里换一个输入设备"));
}

// A hands-free dictation begun from the panel in hold mode: a short tap of the key finishes and
// inserts it, as a second tap does in tap mode.
TEST_F(DictationControllerTest, APanelStartInHoldModeIsFinishedByATap) {
    app.current.tapToToggle = false;
    app.current.doubleTapHandsFree = false;
    controller.applySettings();
    controller.begin(true);
    mainThread.runUntilIdle();
    speak(1.0);
    press();
    release();
    EXPECT_EQ(controller.activity(), Activity::processing);
    engine.answer("from the panel");
    settle();
    EXPECT_EQ(field->content, "from the panel");
    ASSERT_EQ(history().size(), 1u);
    EXPECT_NE(history()[0].outcome, "cancelled");
}

// A command that cannot run is refused as shift goes down, before the user speaks it: offline, with a
// service that has no key, or without a network. What was said before the shift is kept as a cancelled
// entry.
TEST_F(DictationControllerTest, ACommandWithoutACleanUpServiceIsRefusedAtThePress) {
    constexpr std::uint16_t leftShift = 56;
    struct Case {
        ProviderKind provider;
        bool configured;
        bool online;
        std::string message;
    };
    const std::vector<Case> cases = {
        {ProviderKind::offline, true, true, "指令模式需要整理服务（离线模式不可用）"},
        {ProviderKind::anthropicKey, false, true, "指令模式需要整理服务，请先在设置里配好"},
        {ProviderKind::anthropicKey, true, false, "没有网络，指令模式暂时不可用"},
    };
    for (const auto& [provider, configured, online, message] : cases) {
        app.current.provider = provider;
        app.backend = configured;
        app.online = online;
        keyboard.press(leftShift);
        press();
        EXPECT_EQ(controller.activity(), Activity::idle) << message;
        EXPECT_EQ(phase(), HUDPhase::error(message));
        EXPECT_EQ(input.openStreams(), 0u) << message;
        release();
        keyboard.release(leftShift);
        mainThread.runUntilIdle();
        EXPECT_EQ(controller.activity(), Activity::idle) << message << ": the release does nothing more";
        EXPECT_FALSE(hotkey.isHandsFree()) << message;
        EXPECT_TRUE(hudFaded());
    }

    press();
    speak(3.0);
    keyboard.press(leftShift);
    mainThread.runUntilIdle();
    EXPECT_EQ(controller.activity(), Activity::idle);
    EXPECT_EQ(phase(), HUDPhase::error("没有网络，指令模式暂时不可用"));
    keyboard.release(leftShift);
    release();
    engine.answer("said before the shift");
    settle();
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].outcome, "cancelled");
    EXPECT_EQ(history()[0].text, "said before the shift");
    EXPECT_TRUE(engine.pending.empty());
}

// Commands read the selection only where a dictation's context may be read.
TEST_F(DictationControllerTest, CommandModeReadsTheSelectionOnlyWhereContextMayBeRead) {
    constexpr std::uint16_t leftShift = 56;
    app.current.provider = ProviderKind::anthropicKey;
    app.backend = true;
    field->content = "some selected words";
    for (bool excluded : {false, true}) {
        app.current.contextExcluded = excluded ? std::vector<std::string>{"org.example.Editor"} : std::vector<std::string>{};
        field->selected.reset();
        press();
        field->selected = CharacterRange{5, 8};
        const auto reads = field->reads.size();
        keyboard.press(leftShift);
        mainThread.runUntilIdle();
        EXPECT_EQ(phase(), HUDPhase::command());
        EXPECT_EQ(field->reads.size() > reads, !excluded) << (excluded ? "excluded" : "allowed");
        controller.cancel();
        keyboard.release(leftShift);
        release();
    }
}

TEST_F(DictationControllerTest, AFailedCommandIsShownAndLeavesTheSelectionAsItWas) {
    constexpr std::uint16_t leftShift = 56;
    struct Case {
        HTTPResponse reply;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{401, R"({"error":{"message":"bad key"}})"}, "指令没有执行：API key 无效或已失效"},
        {{200, R"({"content":[{"type":"text","text":" "}],"usage":{"input_tokens":1,"output_tokens":1}})"},
         "指令没有执行：整理服务没有返回内容"},
    };
    app.current.provider = ProviderKind::anthropicKey;
    app.backend = true;
    field->content = "some selected words";
    for (const auto& [reply, message] : cases) {
        serviceAnswers = [reply](const HTTPRequest&) { return reply; };
        field->selected.reset();
        press();
        field->selected = CharacterRange{5, 8};
        keyboard.press(leftShift);
        mainThread.runUntilIdle();
        ASSERT_EQ(phase(), HUDPhase::command());
        speak(2.0);
        release();
        keyboard.release(leftShift);
        engine.answer("make it formal");
        settle();
        EXPECT_EQ(field->content, "some selected words") << message;
        EXPECT_TRUE(field->writes.empty()) << message;
        EXPECT_EQ(phase().text(), message);
        EXPECT_TRUE(controller.recoverable().has_value()) << message;
        EXPECT_EQ(controller.activity(), Activity::idle);
    }
    EXPECT_TRUE(history().empty());
}

// The headset path opens the microphone after the start sound: a cancel and a new dictation during the
// sound must not let the old delayed step restart the recorder or silence other applications.
TEST_F(DictationControllerTest, DelayedHeadsetStartOfACancelledDictationDoesNothing) {
    app.current.microphoneUID = "headset";
    hardware.setDefault(AudioDirection::output, "headphones");
    controller.begin(false);
    mainThread.runUntilIdle();
    EXPECT_TRUE(input.openings().empty()) << "the microphone waits for the start sound";
    controller.cancel();
    app.current.microphoneUID = "mic";
    hardware.setDefault(AudioDirection::output, "speaker");
    controller.begin(false);
    mainThread.runUntilIdle();
    ASSERT_EQ(input.openings().size(), 1u);
    input.deliver(speech(0.5));
    clock.advance(2s);
    mainThread.runUntilIdle();
    quiet.runUntilIdle();
    EXPECT_EQ(input.openings().size(), 1u) << "no second start empties the new recording";
    EXPECT_FALSE(others.isActive());
    EXPECT_EQ(recorder.samples(0).size(), 8000u);
}

// With a headset, other applications are silenced before the microphone opens (after the start sound):
// every start that ends there without a recording gives them their sound back, as a cancel does.
TEST_F(DictationControllerTest, AHeadsetStartThatEndsWithoutARecordingGivesOtherApplicationsTheirSoundBack) {
    app.current.microphoneUID = "headset";
    hardware.setDefault(AudioDirection::output, "headphones");
    const auto music = streams.add(5000, "Music");
    testing::ManualExecutor desktop;
    const auto bound = std::chrono::milliseconds(static_cast<int>(DictationController::audioAnswerBound * 1000));
    struct Case {
        std::string name;
        std::function<void(DictationController&)> end;
    };
    const std::vector<Case> cases = {
        {"cancelled", [](DictationController& start) { start.cancel(); }},
        {"the audio server's bound passed", [&](DictationController&) {
             clock.advance(bound); // the opening is still on the worker
             mainThread.runUntilIdle();
             EXPECT_EQ(phase(), HUDPhase::error("音频服务没有响应 · 这次没有录音，过一会儿再试"));
         }},
        {"the microphone failed", [&](DictationController&) {
             desktop.runUntilIdle();
             mainThread.runUntilIdle();
             EXPECT_EQ(phase().kind(), Kind::error);
         }},
    };
    for (const auto& [name, end] : cases) {
        if (name == "the microphone failed")
            for (const char* uid : {"headset", "mic"}) input.refuse(uid); // the default input is tried too
        DictationController start{DictationController::Parts{
            app, engine, pipeline, worker, worker, hud, recorder, muter, others, quiet, desktop, hardware, sounds, hotkey, focus,
            workspace, inserter, nullptr, clock, mainThread, "app.corvane.Corvane", [] { return false; }}};
        start.begin(false);
        for (int step = 0; step < 2; ++step) { // the look at the focus, then the audio server's answer
            desktop.runUntilIdle();
            mainThread.runUntilIdle();
        }
        clock.advance(1s); // the start sound
        mainThread.runUntilIdle();
        quiet.runUntilIdle();
        ASSERT_TRUE(streams.isMuted(music)) << name << ": silenced while the microphone opens";
        end(start);
        for (int second = 0; second < 60; ++second) {
            desktop.runUntilIdle();
            quiet.runUntilIdle();
            mainThread.runUntilIdle();
            clock.advance(1s);
        }
        EXPECT_FALSE(streams.isMuted(music)) << name;
        EXPECT_EQ(start.activity(), Activity::idle) << name;
        EXPECT_TRUE(testing::eventually([&] { return input.openStreams() == 0; })) << name << ": closed on the recorder's queue";
    }
}

TEST_F(DictationControllerTest, TheOutcomeWordAndMessageFollowTheRewrite) {
    struct Case {
        ProviderKind provider;
        bool online;
        std::string outcome;
        std::string message;
    };
    const std::vector<Case> cases = {
        {ProviderKind::offline, true, "raw", "已插入"},
        {ProviderKind::anthropicKey, false, "raw-error", "没有网络 · 已插入本机识别的原文（未整理）"},
        {ProviderKind::anthropicKey, true, "raw-error", "整理失败，已插入原文："},
    };
    for (const auto& [provider, online, outcome, message] : cases) {
        app.current.provider = provider;
        app.online = online;
        dictate(1.0);
        engine.answer("some words");
        settle();
        EXPECT_EQ(history().at(0).outcome, outcome) << message;
        EXPECT_TRUE(phase().text().starts_with(message)) << phase().text();
        clock.advance(10s);
        mainThread.runUntilIdle();
    }
}

// The HUD's message follows the failure's kind, its status and the service in use: a daily limit and a
// balance are the routing service's own messages only when it is the service.
TEST_F(DictationControllerTest, ARewriteFailureShowsTheMessageOfItsKind) {
    struct Case {
        bool openRouter;
        HTTPResponse reply;
        std::string message;
    };
    const std::string dailyLimit = R"({"error":{"message":"Rate limit exceeded: free-models-per-day"}})";
    const std::vector<Case> cases = {
        {false, {429, dailyLimit}, "今天的整理额度用完了 · 已插入本机识别的原文，明天可在历史里重新整理"},
        {true, {429, dailyLimit},
         "OpenRouter 今天的免费次数用完了 · 已插入原文。累计充值 10 美元后每天 1,000 次，或在设置里换付费模型"},
        {true, {402, R"({"error":{"message":"insufficient credits"}})"},
         "OpenRouter 余额不足 · 已插入原文。在设置 › 整理服务里充值，或换回免费模型"},
        {false, {402, R"({"error":{"message":"insufficient credits"}})"}, "整理失败，已插入原文：整理服务账户余额不足"},
        {true, {429, R"({"error":{"message":"slow down"}})"}, "整理失败，已插入原文：请求太频繁，稍后再试"},
        {true, {401, R"({"error":{"message":"bad key"}})"}, "整理失败，已插入原文：API key 无效或已失效"},
    };
    for (const auto& [openRouter, reply, message] : cases) {
        app.current.provider = openRouter ? ProviderKind::openAICompatible : ProviderKind::anthropicKey;
        app.current.llmVendor = LLMVendor::openrouter;
        serviceAnswers = [reply](const HTTPRequest&) { return reply; };
        field->content = "";
        field->caret = 0;
        dictate(1.0);
        engine.answer("some words");
        settle();
        EXPECT_EQ(field->content, "some words") << message;
        EXPECT_EQ(phase(), HUDPhase::error(message));
        clock.advance(10s);
        mainThread.runUntilIdle();
    }
}

// The recording's note on only-my-voice says why this dictation is not isolated; a build without the
// set has nothing to wait for and says nothing at every dictation.
TEST_F(DictationControllerTest, TheIsolationNoteSpeaksOnlyOfASetThatCanCome) {
    app.current.onlyMyVoice = true;
    for (const bool inBuild : {true, false}) {
        app.isolationInBuild = inBuild;
        press();
        speak(0.5);
        EXPECT_EQ(hud.model().note(), inBuild ? std::optional<std::string>("声纹模型还没下载好 · 这次不做「声纹识别」")
                                              : std::nullopt);
        controller.cancel();
        release();
    }
}

// A press while the last dictation is processed records nothing, and the pill says so for a moment
// without losing the dictation it shows.
TEST_F(DictationControllerTest, APressWhileProcessingSaysTheLastDictationIsStillProcessed) {
    dictate(1.0);
    ASSERT_EQ(controller.activity(), Activity::processing);
    const auto openings = input.openings().size();
    dictate(1.0);
    EXPECT_EQ(controller.activity(), Activity::processing);
    EXPECT_EQ(input.openings().size(), openings) << "the press opened no microphone";
    EXPECT_EQ(phase().kind(), Kind::processing);
    EXPECT_EQ(hud.model().note(), "上一段听写还在处理 · 这次按键没有录音");
    clock.advance(3s);
    mainThread.runUntilIdle();
    EXPECT_FALSE(hud.model().note()) << "the note is brief";

    engine.answer("hello world");
    settle();
    EXPECT_EQ(field->content, "hello world");
    EXPECT_EQ(phase(), HUDPhase::done("已插入"));
}

// With only-my-voice the recording feeds an isolation session; every path that drops the recording
// cancels it, and a recovered recording isolates against the input it was recorded from.
TEST_F(DictationControllerTest, IsolationFollowsTheRecordingsOwnInput) {
    app.current.onlyMyVoice = true;
    app.isolationModels = true;
    app.profiles = {"mic"};

    controller.begin(false);
    mainThread.runUntilIdle();
    speak(0.2);
    controller.finish();
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"isoStart mic", "isoFeed 3200", "isoCancel"}));

    dictate(1.0);
    ASSERT_EQ(engine.pending.size(), 1u);
    EXPECT_EQ(engine.pending.front().device, "mic");
    EXPECT_EQ(hud.model().progress().steps, (std::vector{HUDStep::recognize, HUDStep::voice}));
    engine.fail("helper gone");
    mainThread.runUntilIdle();

    hardware.setDefault(AudioDirection::input, "headset");
    app.profiles = {"mic", "headset"};
    controller.recoverLast();
    mainThread.runUntilIdle();
    ASSERT_EQ(engine.pending.size(), 1u);
    EXPECT_EQ(engine.pending.front().device, "mic");
}

// One poll of the edit watch: its sleep, the read, the match off the main thread, the answer.
TEST_F(DictationControllerTest, ACorrectionInTheFieldIsRememberedAndItsTermLearned) {
    app.current.provider = ProviderKind::anthropicKey; // learning from edits needs a language model
    app.termsToFind = {"Wurld"};
    dictate(1.0);
    engine.answer("hello world");
    settle();
    ASSERT_EQ(field->content, "hello world");
    clock.advance(5s); // the outcome message has gone
    mainThread.runUntilIdle();

    for (const char* edited : {"hello world", "hello Wurld", "", ""}) {
        field->content = edited;
        clock.advance(1500ms);
        mainThread.runUntilIdle();
        settle();
        settle();
    }
    ASSERT_EQ(app.memory.all().size(), 1u);
    EXPECT_EQ(app.memory.all()[0].after, "hello Wurld");
    EXPECT_EQ(app.current.dictionary, std::vector<std::string>{"Wurld"});
    EXPECT_EQ(phase(), HUDPhase::learned("已加入词典：Wurld"));
    hud.model().undoLearned();
    EXPECT_TRUE(app.current.dictionary.empty());
}

// Only the field of the dictation's own application is watched, and never a password manager's.
TEST_F(DictationControllerTest, EditsAreWatchedOnlyInTheDictationsOwnApplication) {
    app.current.provider = ProviderKind::anthropicKey;
    const RunningApplication vault{editorPid, "Vault", *TarvishSettings::neverReadContext().begin(), {}};
    const std::vector<std::pair<std::optional<RunningApplication>, RunningApplication>> cases = {
        {std::nullopt, editor}, // no application in front at the start: the text may have gone anywhere
        {vault, vault},
    };
    for (const auto& [startedIn, deliveredTo] : cases) {
        workspace.frontmost = startedIn;
        press();
        speak(1.0);
        workspace.frontmost = deliveredTo;
        release();
        engine.answer("hello world");
        settle();
        ASSERT_EQ(field->content, "hello world");
        const auto reads = field->reads.size();
        field->content = "hello Wurld";
        clock.advance(5s);
        mainThread.runUntilIdle();
        settle();
        EXPECT_EQ(field->reads.size(), reads) << "the field was read after the insertion";
        EXPECT_TRUE(app.memory.all().empty());
        field->content = "";
    }
}

// A watch lives on its own timer, but what it reads and learns through is lent by the controller that
// started it: once that controller is gone, the watch's next step does nothing.
TEST_F(DictationControllerTest, AnEditWatchEndsWithTheControllerThatStartedIt) {
    app.current.provider = ProviderKind::anthropicKey;
    {
        DictationController ending{parts()};
        settle();
        dictate(1.0);
        engine.answer("hello world");
        settle();
        ASSERT_EQ(field->content, "hello world");
    }
    const auto reads = field->reads.size();
    field->content = "hello Wurld";
    for (int poll = 0; poll < 4; ++poll) {
        clock.advance(1500ms);
        mainThread.runUntilIdle();
        settle();
    }
    EXPECT_EQ(field->reads.size(), reads) << "the field was read after its controller ended";
    EXPECT_TRUE(app.memory.all().empty());
}

// The helper program itself behind the controller, with the tiny speech model in a model store of its
// own; what it delivers is run on the test's thread with the controller's work.
struct RealSpeechHelper {
    RealSpeechHelper() { ::setenv("XDG_DATA_HOME", folders.data.path().c_str(), 1); }
    testing::HelperFolders folders;
    testing::ManualExecutor delivered;
    RemoteEngine remote{testing::productEngine, delivered};
};

class DictationWithTheHelperTest : protected RealSpeechHelper, public DictationControllerTest {
protected:
    DictationWithTheHelperTest() : DictationControllerTest(&remote) {}

    // Runs what the helper and the pipeline post until `done` holds; false after `timeout`.
    bool await(const std::function<bool()>& done, std::chrono::seconds timeout = 120s) {
        for (const auto deadline = std::chrono::steady_clock::now() + timeout; !done();) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (delivered.runUntilIdle() + worker.runUntilIdle() + mainThread.runUntilIdle() == 0)
                std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // The key held while `recording` is spoken, then released.
    void dictate(const std::vector<float>& recording) {
        press();
        input.deliver(recording);
        clock.advance(std::chrono::milliseconds(recording.size() / 16));
        mainThread.runUntilIdle();
        release();
    }
    bool loaded() {
        std::optional<RemoteEngine::Readiness> readiness;
        remote.waitLoaded(false, 60, [&](RemoteEngine::Readiness ready) { readiness = ready; });
        return await([&] { return readiness.has_value(); }) && readiness->sense;
    }
    // Twenty minutes of silence with a word at each end.
    static std::vector<float> twentyMinutes() {
        const auto hello = testing::recording("hello");
        return testing::joined({hello, testing::silence(20 * 60), hello});
    }
    // What the HUD's stage line said while the controller worked.
    std::vector<std::string> stageLines;
    HUDModel::Subscription watched = hud.model().observe([this](HUDModel::Field field, bool) {
        if (field == HUDModel::Field::progress) stageLines.push_back(hud.model().progress().label());
    });
};

bool showsAPercentage(const std::vector<std::string>& lines) {
    return std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return std::regex_match(line, std::regex("识别中 \\d+%"));
    });
}

TEST_F(DictationWithTheHelperTest, ATwentyMinuteDictationIsRecognisedWithBothEndsAndShowsItsProgress) {
    folders.installSenseVoice();
    dictate(twentyMinutes());
    ASSERT_TRUE(await([&] { return controller.activity() == Activity::idle; }));
    EXPECT_EQ(field->content, "hello hello");
    EXPECT_EQ(phase(), HUDPhase::done("已插入"));
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].text, "hello hello");
    EXPECT_TRUE(showsAPercentage(stageLines));
}

// The recording of a failed recognition (no speech model yet) is kept, and its recovery, once the model
// is there, goes the same way as a dictation.
TEST_F(DictationWithTheHelperTest, AKeptTwentyMinuteRecordingIsRecovered) {
    dictate(twentyMinutes());
    ASSERT_TRUE(await([&] { return controller.activity() == Activity::idle; }));
    EXPECT_EQ(phase(), HUDPhase::error("语音识别失败 · 录音已保存，可在状态栏图标里重试"));
    ASSERT_TRUE(controller.recoverable());
    EXPECT_EQ(controller.recoverable()->samples.size(), twentyMinutes().size());

    folders.installSenseVoice();
    stageLines.clear();
    controller.recoverLast();
    ASSERT_TRUE(await([&] { return !history().empty(); }));
    EXPECT_EQ(field->content, "hello hello");
    EXPECT_EQ(history()[0].text, "hello hello");
    EXPECT_FALSE(controller.recoverable());
    EXPECT_TRUE(showsAPercentage(stageLines));
}

// A helper stopped (as SIGSTOP leaves it) before the release: the text of a five-second dictation lands
// once its bound has passed and the retry on a new helper answered, and the next dictation works.
TEST_F(DictationWithTheHelperTest, AStoppedHelperHoldsTheDictationOnlyForItsBoundAndTheRetry) {
    folders.installSenseVoice();
    const std::size_t logStart = testing::logSize();
    ASSERT_TRUE(loaded());
    const std::regex started("engine helper started \\(pid (\\d+)\\)");
    const std::string log = testing::logSince(logStart);
    std::smatch match;
    ASSERT_TRUE(std::regex_search(log, match, started));
    const pid_t stopped = std::stoi(match[1]);
    ASSERT_EQ(::kill(stopped, SIGSTOP), 0);

    const auto hello = testing::recording("hello");
    const auto began = std::chrono::steady_clock::now();
    dictate(testing::joined({hello, testing::silence(5.0 - static_cast<double>(hello.size()) / 16000)}));
    ASSERT_TRUE(await([&] { return controller.activity() == Activity::idle; }));
    const auto waited = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(field->content, "hello");
    EXPECT_GE(waited, RemoteEngine::answerBound(5, false));
    EXPECT_LT(waited, RemoteEngine::replyLimit / 4) << "not held up to the reply limit";

    ASSERT_TRUE(hudFaded());
    dictate(hello);
    ASSERT_TRUE(await([&] { return controller.activity() == Activity::idle; }));
    EXPECT_EQ(field->content, "hello hello");
    EXPECT_EQ(history().size(), 2u);
}

} // namespace
} // namespace tarvish
