// The first-run wizard's rules without its window: the footer and when it lets the user on, the
// sign-in's settings writes and what a cancelled or failed sign-in gives back, the texts that name the
// dictation key, the practice result card and the voice-print step's blocks.
#include "FakeOnboardingApp.h"
#include "Support/ManualExecutor.h"
#include "Support/RecordingURLOpener.h"
#include "Support/VirtualClock.h"
#include "Tarvish/Onboarding/KeyTexts.h"
#include "Tarvish/Onboarding/OnboardingModel.h"
#include "Tarvish/Onboarding/VoiceStep.h"
#include "TarvishCore/Platform/NetworkConnection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tarvish {
namespace {

using testing::FakeOnboardingApp;
using Footer = OnboardingModel::Footer;
using Step = OnboardingModel::Step;
using Control = PrepareStep::Control;

// The tests drive the real OnboardingModel over a fake application and hand-driven services. Work
// queued on `main` waits for `runUntilIdle`, and time passes when a test advances `clock`, so an
// outcome of the sign-in has to be brought about explicitly.
class OnboardingModelTest : public ::testing::Test {
protected:
    OnboardingModelTest() {
        services.listen = [this]() -> std::unique_ptr<NetworkListener> {
            if (listenerFails) throw NetworkError("Address already in use");
            return Network::listen({}, 0, ListenerScope::loopback);
        };
    }
    // The model goes first, while the application, the executor and the clock it was built with
    // still exist. Work it left queued then runs with the model already gone, inside the test that
    // caused it.
    ~OnboardingModelTest() override {
        model.reset();
        main.runUntilIdle();
    }

    // Builds the wizard at the first call, so a test can arrange `app` before the model reads it.
    // After `model.reset()` the next call builds a new wizard on whatever `app` points to by then.
    // The two exits just count their calls.
    OnboardingModel& wizard() {
        if (!model)
            model = std::make_unique<OnboardingModel>(app, services,
                                                      OnboardingModel::Exits{[this] { ++finished; }, [this] { ++dictionaryOpened; }});
        return *model;
    }
    // Walks forward with the primary button, after opening what holds the first two steps back:
    // the permissions and the speech model. The loop ends only if each press moves on, so a test
    // that wants a blocked step sets the blocking state after this call. A provider without a
    // back-end would keep the wizard on step 1.
    void goTo(int step) {
        app->refreshPermissions();
        app->engine = EngineState::ready();
        while (wizard().step() < step) wizard().primary();
        // The loop never goes back, so this catches a wizard that was already past the requested
        // step.
        ASSERT_EQ(wizard().step(), step);
    }
    // Every recorded write is a whole settings value. A caller takes `writes.size()` before an
    // action and passes it here to get that action's writes in order; `first` may not exceed the
    // current size.
    std::vector<TarvishSettings> writesSince(size_t first) const {
        return {app->writes.begin() + std::ptrdiff_t(first), app->writes.end()};
    }

    // Shared with the wizard. A test that puts a new application here resets `model` first, or
    // `wizard()` goes on returning the one tied to the old application.
    std::shared_ptr<FakeOnboardingApp> app = std::make_shared<FakeOnboardingApp>();
    testing::ManualExecutor main;
    testing::VirtualClock clock;
    testing::RecordingURLOpener browser;
    // Declared after `main`, `clock` and `browser`, because members are initialised in declaration
    // order and this one is built from those three.
    OpenRouterLogin::Services services{main, clock, browser};
    // Read when the listener is asked for, not when the fixture is built, so a test can set it at
    // any time before the sign-in.
    bool listenerFails = false;
    std::unique_ptr<OnboardingModel> model;
    int finished = 0;
    int dictionaryOpened = 0;
};

TEST_F(OnboardingModelTest, TheFooterAndTheCounterFollowTheStep) {
    // Each footer holds, in order, whether back is shown, whether skip is shown, the primary
    // button's title and whether that button is enabled. Back is absent on the first and last
    // steps; skip is there from "4 / 8" to "7 / 8".
    const std::vector<std::pair<std::string, Footer>> expected = {
        {"1 / 8", {false, false, "继续", true}}, {"2 / 8", {true, false, "继续", true}},
        {"3 / 8", {true, false, "继续", true}},  {"4 / 8", {true, true, "继续", true}},
        {"5 / 8", {true, true, "继续", true}},   {"6 / 8", {true, true, "继续", true}},
        {"7 / 8", {true, true, "继续", true}},   {"8 / 8", {false, false, "开始使用", true}},
    };
    // Moves nowhere, but grants the permissions and readies the model, without which the first two
    // rows would not show an enabled button.
    goTo(0);
    for (int step = 0; step < OnboardingModel::stepCount; ++step) {
        SCOPED_TRACE(step);
        ASSERT_EQ(wizard().step(), step);
        EXPECT_EQ(wizard().counter(), expected[size_t(step)].first);
        EXPECT_EQ(wizard().footer(), expected[size_t(step)].second);
        // The dots fill up to and including the current step: at step 2, dots 0, 1 and 2 are lit
        // and 3 to 7 are not.
        for (int dot = 0; dot < OnboardingModel::stepCount; ++dot) EXPECT_EQ(wizard().dotLit(dot), dot <= step);
        // The press on the last step is kept for after the loop, because it ends the wizard
        // instead of moving on.
        if (step < 7) wizard().primary();
    }
    EXPECT_EQ(wizard().titles()[7], "完成");
    EXPECT_EQ(finished, 0);
    wizard().primary();
    EXPECT_EQ(finished, 1) << "the last step's button ends the wizard";
    EXPECT_EQ(wizard().step(), 7);
}

// Step 0 needs the microphone and accessibility, whatever the model's state. Step 1 needs a usable
// text service, which is the offline choice or a working back-end, and a speech model that has
// either loaded or failed. Step 2 asks for nothing, even with no permission, no back-end and a
// failed model.
TEST_F(OnboardingModelTest, ThePermissionAndPrepareStepsHoldTheUserBackUntilTheyAreMet) {
    struct Case {
        const char* name;
        Permissions permissions;
        int step;
        ProviderKind provider;
        bool backend;
        EngineState engine;
        bool canContinue;
    };
    const Permissions both{Permissions::Microphone::authorized, true, true};
    const std::vector<Case> cases = {
        {"nothing granted", {}, 0, ProviderKind::offline, false, EngineState::ready(), false},
        {"microphone only", {Permissions::Microphone::authorized, false, true}, 0, ProviderKind::offline, false, EngineState::ready(), false},
        {"no capture source", {Permissions::Microphone::denied, true, true}, 0, ProviderKind::offline, false, EngineState::ready(), false},
        {"both granted", both, 0, ProviderKind::offline, false, EngineState::notLoaded(), true},
        {"offline, model loading", both, 1, ProviderKind::offline, false, EngineState::loading("加载语音模型"), false},
        {"offline, model ready", both, 1, ProviderKind::offline, false, EngineState::ready(), true},
        {"signing in, no back-end yet", both, 1, ProviderKind::openAICompatible, false, EngineState::ready(), false},
        {"another vendor with its key", both, 1, ProviderKind::openAICompatible, true, EngineState::ready(), true},
        // Without a network the download fails: the user goes on, and the model comes when it can.
        {"model failed", both, 1, ProviderKind::offline, false, EngineState::failed("x"), true},
        {"hotkey step never holds back", {}, 2, ProviderKind::openAICompatible, false, EngineState::failed("x"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old wizard has to go before the application is replaced; otherwise the next
        // `wizard()` call would still judge the previous case's application.
        model.reset();
        app = std::make_shared<FakeOnboardingApp>();
        // The step is reached with everything granted, and the case's state is set afterwards. Set
        // earlier, a blocking state would stop the walk, and `goTo` would overwrite the
        // permissions and the engine anyway.
        goTo(c.step);
        // Changes what the application shows at present rather than `system`, so the rule sees it
        // without a refresh.
        app->shownPermissions = c.permissions;
        app->current.provider = c.provider;
        app->backend = c.backend;
        app->engine = c.engine;
        EXPECT_EQ(wizard().canContinue(), c.canContinue);
        EXPECT_EQ(wizard().footer().primaryEnabled, c.canContinue);
        // The press has to agree with the rule itself, not just with the button's look: "offline,
        // model loading" stays on step 1, while "offline, model ready" arrives at step 2.
        wizard().primary();
        EXPECT_EQ(wizard().step(), c.canContinue ? c.step + 1 : c.step) << "a disabled primary button does nothing";
    }
}

// The key step tries the key: only while it is on screen do the presses dictate nothing.
TEST_F(OnboardingModelTest, TheKeyStepTriesTheKeyOnlyWhileItIsOnScreen) {
    goTo(1);
    // Being on screen is not enough: on step 1 no key test starts. It takes both the key step and
    // a visible wizard.
    wizard().setOnScreen(true);
    EXPECT_TRUE(app->calls.empty());
    wizard().primary();
    EXPECT_EQ(app->calls, std::vector<std::string>{"test key"});
    // Hiding the wizard on the key step ends the test, showing it again starts a second one, and
    // going on to the practice step ends that. Together with the first start this gives the four
    // calls expected below.
    wizard().setOnScreen(false);
    wizard().setOnScreen(true);
    wizard().primary();
    EXPECT_EQ(app->calls, (std::vector<std::string>{"test key", "end key test", "test key", "end key test"}))
        << "the practice step dictates";
    // Returning to the key step while on screen starts a third test. Destroying the model there
    // has to end it, since no later step change will.
    wizard().back();
    model.reset();
    EXPECT_EQ(app->calls.back(), "end key test") << "a wizard that closes on the key step leaves the key dictating";
}

TEST_F(OnboardingModelTest, PermissionsGrantedMeanwhileShowAtTheNextRefresh) {
    // `system` is what the desktop grants; the wizard learns of a change to it at a refresh.
    app->system = {};
    wizard().shown();
    EXPECT_EQ(app->calls, std::vector<std::string>{"prepareEngines"}) << "the models are prepared as the wizard shows";
    wizard().refreshPermissions();
    EXPECT_FALSE(wizard().canContinue());
    app->system = {Permissions::Microphone::authorized, true, true};
    wizard().refreshPermissions();
    EXPECT_TRUE(wizard().canContinue());
    // The answer follows the latest refresh and is not remembered once met, so withdrawing a
    // single permission closes the step again.
    app->system.accessibility = false;
    wizard().refreshPermissions();
    EXPECT_FALSE(wizard().canContinue()) << "switched off again, the step holds back again";
}

TEST_F(OnboardingModelTest, ARequestTheDesktopLeavesUnansweredShowsHelp) {
    app->system = {Permissions::Microphone::denied, false, true};
    // A missing permission alone brings no help. It appears after a request that leaves the
    // permission missing, as here, where `system` stays the same through both requests.
    EXPECT_FALSE(wizard().showsMicrophoneHelp());
    wizard().requestMicrophone();
    EXPECT_TRUE(wizard().showsMicrophoneHelp()) << "no capture source: say what to do instead";
    wizard().requestAccessibility();
    EXPECT_TRUE(wizard().showsAccessibilityHelp());
    // Help goes away by itself once a refresh finds the permission granted; the user has nothing
    // to dismiss.
    app->system = {Permissions::Microphone::authorized, true, true};
    wizard().refreshPermissions();
    EXPECT_FALSE(wizard().showsMicrophoneHelp());
    EXPECT_FALSE(wizard().showsAccessibilityHelp());
}

TEST_F(OnboardingModelTest, OnAWaylandSessionThePermissionsStepSaysDictationReachesX11ApplicationsOnly) {
    app->system = {Permissions::Microphone::authorized, true, true};
    wizard().refreshPermissions();
    EXPECT_FALSE(wizard().sessionNotice());
    // Only the session kind changes, with the permissions left granted, so the notice can come
    // from nothing else and the step must stay passable.
    app->system.waylandSession = true;
    wizard().refreshPermissions();
    ASSERT_TRUE(wizard().sessionNotice());
    EXPECT_NE(wizard().sessionNotice()->find("X11"), std::string::npos);
    EXPECT_NE(wizard().sessionNotice()->find("登录界面"), std::string::npos) << "says how to choose an X11 session";
    EXPECT_TRUE(wizard().canContinue()) << "a notice, not a permission to wait for";
}

TEST_F(OnboardingModelTest, SkipAndBackMoveOneStepOnlyWhereTheyAreShown) {
    // Calls to `skip` and `back` are checked against the step and not just hidden in the footer.
    // From 2, skip stays at 2; the primary button leads to 3, skip to 4 and back to 3; on step 7
    // neither moves.
    goTo(2);
    wizard().skip();
    EXPECT_EQ(wizard().step(), 2) << "the hotkey step cannot be skipped";
    wizard().primary();
    wizard().skip();
    EXPECT_EQ(wizard().step(), 4);
    wizard().back();
    EXPECT_EQ(wizard().step(), 3);
    goTo(7);
    wizard().back();
    wizard().skip();
    EXPECT_EQ(wizard().step(), 7) << "the done step has neither";
    wizard().openDictionary();
    EXPECT_EQ(dictionaryOpened, 1);
}

TEST_F(OnboardingModelTest, SigningInWritesTheServiceFieldsOneByOneThenWaitsForTheBrowser) {
    goTo(1);
    // Assigned to `current` directly, so these values are the starting point and are not recorded
    // as writes.
    app->current.llmVendor = LLMVendor::deepseek;
    app->current.llmModel = "deepseek-chat";
    app->current.llmBaseURL = "https://api.example.com/v1";
    const size_t before = app->writes.size();
    wizard().prepare().signIn();
    const auto writes = writesSince(before);
    // The order is vendor, model, address, provider. The provider comes last, so the switch away
    // from offline happens when the other three fields already belong to the new service. Each
    // check below looks at the field just changed and at the next one, still unchanged.
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0].llmVendor, LLMVendor::openrouter);
    EXPECT_EQ(writes[0].llmModel, "deepseek-chat") << "one field per write";
    EXPECT_EQ(writes[1].llmModel, "");
    EXPECT_EQ(writes[1].llmBaseURL, "https://api.example.com/v1");
    EXPECT_EQ(writes[2].llmBaseURL, "");
    EXPECT_EQ(writes[2].provider, ProviderKind::offline);
    EXPECT_EQ(writes[3].provider, ProviderKind::openAICompatible);
    // Nothing has run on `main` yet: the waiting state shows as soon as `signIn` returns.
    EXPECT_EQ(wizard().prepare().control(), Control::spinnerWithCancel);
    EXPECT_EQ(wizard().prepare().note(), "免费次数用完时，这一次会直接插入识别原文（不整理）。");
    EXPECT_FALSE(wizard().canContinue()) << "no back-end while waiting";
}

// A sign-in overwrites the service fields before it is known to succeed, so both bad endings have
// to restore what the user had. The cases cover the offline choice, a vendor with its own model
// name and a provider that does not use the vendor fields for its choice.
TEST_F(OnboardingModelTest, CancellingOrFailingGivesTheConfiguredServiceBack) {
    struct Case {
        const char* name;
        bool fail;       // the listener cannot be had, else the user cancels
        bool keyStored;  // an OpenRouter key was stored before
        ProviderKind provider;
        LLMVendor vendor;
        std::string llmModel;
    };
    const std::vector<Case> cases = {
        {"cancel, offline before", false, false, ProviderKind::offline, LLMVendor::deepseek, ""},
        {"cancel, a vendor configured", false, false, ProviderKind::openAICompatible, LLMVendor::qwen, "qwen-plus"},
        {"failure, a vendor configured", true, false, ProviderKind::openAICompatible, LLMVendor::qwen, "qwen-plus"},
        {"failure, Claude configured", true, false, ProviderKind::anthropicKey, LLMVendor::deepseek, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.reset();
        app = std::make_shared<FakeOnboardingApp>();
        listenerFails = c.fail;
        goTo(1);
        // Set after `goTo`, so that the sign-in finds exactly this configuration when it starts.
        app->current.provider = c.provider;
        app->current.llmVendor = c.vendor;
        app->current.llmModel = c.llmModel;
        app->backend = true; // the configured service works
        // A copy taken before `signIn` overwrites the fields; the checks compare with it.
        const TarvishSettings configured = app->current;
        wizard().prepare().signIn();
        // A failing listener ends the sign-in by itself, so only the other cases need the cancel.
        if (!c.fail) wizard().prepare().cancel();
        main.runUntilIdle();
        EXPECT_EQ(app->current.provider, configured.provider);
        EXPECT_EQ(app->current.llmVendor, configured.llmVendor);
        EXPECT_EQ(app->current.llmModel, configured.llmModel);
        // As the vendor is restored last, the final write is the one that must carry it. Comparing
        // `current` alone would not look at what was written.
        EXPECT_EQ(app->writes.back().llmVendor, configured.llmVendor) << "the provider goes back first, the vendor last";
        EXPECT_EQ(wizard().prepare().control(), Control::signIn);
        // A failure leaves a message behind; a cancel is the user's own choice and leaves none.
        EXPECT_EQ(wizard().prepare().failure().has_value(), c.fail);
    }
}

// The counterpart of the case above: with a stored key the service chosen by `signIn` is usable
// even though the new sign-in failed, so the fields are not given back and the step shows the
// service as connected.
TEST_F(OnboardingModelTest, AFailureWithAStoredKeyChangesNothing) {
    listenerFails = true;
    app->openRouterKey = true;
    goTo(1);
    wizard().prepare().signIn();
    // The listener's own error text follows a fixed opening, so the user sees the cause.
    EXPECT_EQ(wizard().prepare().failure(), "无法开始登录：Address already in use");
    EXPECT_EQ(app->current.provider, ProviderKind::openAICompatible) << "the stored key still serves";
    EXPECT_EQ(wizard().prepare().control(), Control::connected);
}

// However the sign-in ends, and on whichever step, the prepare step lets the user on.
TEST_F(OnboardingModelTest, AFailedOrCancelledSignInAlwaysLeavesAWayOn) {
    // A sign-in that times out while the user is on another step.
    goTo(1);
    wizard().prepare().signIn();
    // Lets the sign-in reach its waiting state before the clock moves.
    main.runUntilIdle();
    wizard().back();
    ASSERT_EQ(wizard().step(), 0);
    // Long enough for the sign-in to time out. Advancing the clock is followed by running the
    // queued work, through which the failure reaches the step although the wizard is now on step
    // 0.
    clock.advance(std::chrono::seconds(601));
    main.runUntilIdle();
    EXPECT_EQ(wizard().prepare().failure(), "登录超时，请重试");
    EXPECT_EQ(app->current.provider, ProviderKind::offline) << "the failure falls back to the offline choice";
    wizard().primary();
    ASSERT_EQ(wizard().step(), 1);
    // The way on comes from the fallback: offline needs no back-end, and the model is ready.
    EXPECT_TRUE(wizard().canContinue());

    // An earlier run that ended while its sign-in waited left the routing service chosen without a key:
    // signing in again and cancelling does not write that back.
    model.reset();
    app = std::make_shared<FakeOnboardingApp>();
    // The provider and vendor say the routing service, but there is neither a key nor a back-end,
    // which is why step 1 holds back below until the sign-in is cancelled.
    app->current.provider = ProviderKind::openAICompatible;
    app->current.llmVendor = LLMVendor::openrouter;
    goTo(0);
    app->engine = EngineState::ready();
    wizard().primary();
    ASSERT_EQ(wizard().step(), 1);
    EXPECT_FALSE(wizard().canContinue());
    wizard().prepare().signIn();
    main.runUntilIdle();
    // The second call finds settings already changed by the first. Neither those nor the keyless
    // choice from the earlier run may come back on cancel, so the result is offline.
    wizard().prepare().signIn(); // again, while the first one waits
    wizard().prepare().cancel();
    EXPECT_EQ(app->current.provider, ProviderKind::offline);
    EXPECT_EQ(wizard().prepare().control(), Control::signIn);
    EXPECT_TRUE(wizard().canContinue());
}

// No sign-in runs in this test. The control is worked out from the settings and the stored key at
// each call, so changing the fake's fields is enough to change the answer of the same wizard.
TEST_F(OnboardingModelTest, TheRoutingServiceWithItsKeyIsConnectedAtOnce) {
    app->current.provider = ProviderKind::openAICompatible;
    app->current.llmVendor = LLMVendor::openrouter;
    app->openRouterKey = true;
    EXPECT_EQ(wizard().prepare().control(), Control::connected);
    // The key is still stored, but it counts only while the routing service is the chosen vendor.
    app->current.llmVendor = LLMVendor::deepseek;
    EXPECT_EQ(wizard().prepare().control(), Control::signIn) << "another vendor configured: the sign-in is offered";
    app->current.provider = ProviderKind::offline;
    // Searching backwards from position 0 can match only at the start, so this checks how the note
    // begins and leaves the rest of its wording free.
    EXPECT_EQ(wizard().prepare().note().rfind("不登录也可以", 0), 0u);
    app->engine = EngineState::failed("下载失败");
    EXPECT_TRUE(wizard().prepare().showsRetry());
    app->engine = EngineState::ready();
    // The speech model is ready again here, so a retry offered below can only be on account of the
    // English model. Its failure counts while `useSecondEngine` is on.
    app->whisper = EngineState::failed("英文增强模型加载失败");
    app->current.useSecondEngine = false;
    EXPECT_FALSE(wizard().prepare().showsRetry()) << "an English model that is not wanted offers nothing";
    app->current.useSecondEngine = true;
    EXPECT_TRUE(wizard().prepare().showsRetry()) << "its message asks for a retry";
    // The status line carries one short word, and the full message has its own place; the speech
    // model's failure is split the same way.
    EXPECT_EQ(wizard().prepare().whisperLine(), EngineState::failed("失败"));
    EXPECT_EQ(wizard().prepare().whisperFailure(), "英文增强模型加载失败");
    // Compared as a whole, because a user follows it literally: the three file names, the folder
    // and the empty marker file each have to be right.
    EXPECT_EQ(wizard().prepare().englishModelByHandNote(),
              "没有网络也能装：在能上网的电脑上从 https://huggingface.example/whisper/tree/main 下载英文增强模型的 "
              "turbo-encoder.int8.onnx、turbo-decoder.int8.onnx、turbo-tokens.txt，放进 "
              "/home/ada/.local/share/Corvane/Models/whisper/sherpa-onnx-whisper-turbo，再在里面新建一个名为 .complete "
              "的空文件。放好后，下次启动Corvane时自动加载。")
        << "the English model's files by hand, as the speech model's";
}

// A retry that fails at once still shows that it ran, and a failed model says where its files go for
// a user who brings them by hand.
TEST_F(OnboardingModelTest, ARetryOfTheSpeechModelShowsThatItRanAndWhereTheFilesGoByHand) {
    const std::string failure = "找不到下载服务器，这台电脑可能没有联网。连上网络后点「重试」，已下载的部分会保留。";
    app->engine = EngineState::failed(failure);
    // One reference serves the whole test, since the wizard is not rebuilt and the step remembers
    // its retries.
    PrepareStep& step = wizard().prepare();
    EXPECT_EQ(step.engineLine(), EngineState::failed("失败"));
    EXPECT_EQ(step.engineFailure(), failure);
    // The two download addresses come from the standard sources, so they change along with them.
    // The folders are written out, because the files go to different places: the archive's two
    // files into `sense-voice`, the voice-activity model one level up.
    EXPECT_EQ(step.handPlacementNote(),
              "没有网络也能装：在能上网的电脑上下载 SenseVoice 语音模型 " + ModelSources::standard().senseVoiceArchiveURL() +
                  " 和 " + ModelSources::standard().vadURL() +
                  "，把前者里的 model.int8.onnx、tokens.txt 放进 /home/ada/.local/share/Corvane/Models/sense-voice，"
                  "后者放进 /home/ada/.local/share/Corvane/Models。放好后自动加载。");

    // This hook stands for a download that gets going: the retry turns the engine from failed to
    // loading. While it loads, both the old failure and the advice for placing files by hand are
    // withdrawn.
    app->preparing = [this] { app->engine = EngineState::loading("下载语音模型"); };
    step.retry();
    EXPECT_TRUE(step.retrying());
    EXPECT_TRUE(step.showsRetry()) << "the button stays, saying the retry runs";
    EXPECT_FALSE(step.handPlacementNote());
    EXPECT_FALSE(step.engineFailure());

    // Without the hook a retry leaves the engine as it is, which plays a retry that fails at once.
    app->preparing = nullptr;
    // The first round presses nothing: setting the engine to failed ends the retry started above,
    // which counts as 1. The second round presses again with the engine already failed, so no
    // loading state is ever seen, and the count must still reach 2.
    for (int retries = 1; retries <= 2; ++retries) {
        app->engine = EngineState::failed(failure);
        if (retries == 2) step.retry();
        EXPECT_FALSE(step.retrying());
        EXPECT_EQ(step.engineFailure(), failure + "（已重试 " + std::to_string(retries) + " 次）");
    }
}

TEST(OnboardingKeyTexts, EveryTextNamesTheKeyInUseAndNoPlaceOnTheKeyboard) {
    struct Case {
        HotkeyTrigger trigger;
        std::optional<Hotkey> custom;
        std::string label;
    };
    // The last case has both a trigger and a custom key; the custom one wins, so the label is
    // "Ctrl+Alt+Space" and not "Fn". The modifiers come before the key.
    const std::vector<Case> cases = {
        {HotkeyTrigger::rightControl, std::nullopt, "右 Ctrl"},
        {HotkeyTrigger::fn, std::nullopt, "Fn"},
        {HotkeyTrigger::rightOption, std::nullopt, "右 Alt"},
        {HotkeyTrigger::rightCommand, std::nullopt, "右 Super"},
        {HotkeyTrigger::fn, Hotkey{49, Hotkey::control | Hotkey::option}, "Ctrl+Alt+Space"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TarvishSettings settings;
        settings.trigger = c.trigger;
        settings.customHotkey = c.custom;
        EXPECT_EQ(KeyTexts::label(settings), c.label);
        EXPECT_EQ(KeyTexts::findKeySubtitle(settings), "按一下 " + c.label + " 键，下面的键帽会亮起来。");
        // These texts are checked in part, with the settings' default of tapping to start and
        // stop; the wording for a held key is checked after the loop.
        EXPECT_NE(KeyTexts::firstDictationSubtitle(settings).find("按 " + c.label + " 开始"), std::string::npos);
        EXPECT_NE(KeyTexts::commandMode(settings).find("按住 Shift 再按 " + c.label), std::string::npos);
        const std::string done = KeyTexts::done(settings);
        EXPECT_NE(done.find(c.label), std::string::npos);
        EXPECT_EQ(done.find("菜单栏"), std::string::npos) << "the desktop decides where the icon sits";
        EXPECT_EQ(done.find("右上角"), std::string::npos);
    }
    // Default settings apart from the mode, so the key is the right Ctrl. With tapping off, the
    // texts must speak of holding and releasing, or the user would be told a gesture that does not
    // work.
    TarvishSettings hold;
    hold.tapToToggle = false;
    EXPECT_NE(KeyTexts::firstDictationSubtitle(hold).find("按住 右 Ctrl 读出示范句"), std::string::npos);
    EXPECT_NE(KeyTexts::done(hold).find("按住 右 Ctrl 说话，松开插入"), std::string::npos);
    hold.customHotkey = Hotkey{2, Hotkey::control | Hotkey::shift};
    EXPECT_EQ(KeyTexts::commandMode(hold).find("按住 Shift 再按"), std::string::npos) << "the key holds shift already";
    EXPECT_EQ(KeyTexts::keyStatus(false), "等你按一下…");
    EXPECT_EQ(KeyTexts::keyStatus(true), "收到了，快捷键可用");
}

// Makes a history entry with a fixed text. The id tells a new dictation from an earlier one, while
// the outcome and the latency decide the lines of the card.
HistoryItem dictation(const std::string& id, const std::string& outcome, double latency) {
    HistoryItem item;
    item.id = id;
    item.text = "帮我约一下明天下午四点的会";
    item.outcome = outcome;
    item.latencySeconds = latency;
    return item;
}

// A card needs three things: the step has been shown, the newest dictation is not the one that was
// newest then, and the practice box is not empty. Typing alone therefore gives none.
TEST(OnboardingPracticeResult, OnlyADictationAfterTheStepShowsAndItsLinesMatchItsOutcome) {
    const std::string cleaned = "去掉了「嗯」「呃」「然后」，把「三点，不对，四点」改成了「四点」，补上了标点。";
    struct Case {
        const char* name;
        std::optional<HistoryItem> before; // the newest dictation when the step came on screen
        std::optional<HistoryItem> last;
        std::string practice;
        std::optional<PracticeResult::Card> card;
    };
    const auto older = dictation("older", "ok", 2.3);
    // Latencies are rounded to one decimal: 1.04 and 0.96 both read "1.0 秒", and 0.44 reads "0.4
    // 秒". The outcomes "ok" and "retried" share the cleaned text; "raw", "raw-error" and
    // "fallback" share the one saying nothing was cleaned.
    const std::vector<Case> cases = {
        {"nothing dictated", std::nullopt, std::nullopt, "typed", std::nullopt},
        {"only an earlier dictation", older, older, "typed", std::nullopt},
        {"cleaned after the step", older, dictation("new", "ok", 1.04), "x",
         PracticeResult::Card{"Corvane帮你做了这些", cleaned, "松开到出字 1.0 秒"}},
        {"retried is cleaned too", std::nullopt, dictation("new", "retried", 0.96), "x",
         PracticeResult::Card{"Corvane帮你做了这些", cleaned, "松开到出字 1.0 秒"}},
        {"raw result", std::nullopt, dictation("new", "raw", 0.44), "x",
         PracticeResult::Card{"Corvane帮你做了这些", "这次没有经过整理服务，插入的是识别原文。登录整理服务后会去掉口头禅、补上标点。",
                              "松开到出字 0.4 秒"}},
        {"failed rewrite is raw", std::nullopt, dictation("new", "raw-error", 3.0), "x",
         PracticeResult::Card{"Corvane帮你做了这些", PracticeResult::whatHappened("raw"), "松开到出字 3.0 秒"}},
        {"fallback is raw", std::nullopt, dictation("new", "fallback", 3.0), "x",
         PracticeResult::Card{"Corvane帮你做了这些", PracticeResult::whatHappened("raw"), "松开到出字 3.0 秒"}},
        {"box emptied", std::nullopt, dictation("new", "ok", 1.0), "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, because the object keeps the mark of its first `stepShown`.
        PracticeResult result;
        EXPECT_EQ(result.card(c.last, c.practice), std::nullopt) << "not before the step was shown";
        result.stepShown(c.before);
        // If this second call moved the mark to the newest dictation, "cleaned after the step"
        // would lose its card, as that dictation would then count as an earlier one.
        result.stepShown(c.last); // coming back to the step keeps the first mark
        EXPECT_EQ(result.card(c.last, c.practice), c.card);
    }
}

// Whether the models are installed is decided before the microphone matters: with both missing,
// the download is offered, and `noMicrophone` appears once the models are there. A build without
// the feature is unavailable only while the models are absent; bundled models lead to enrolment as
// usual.
TEST(OnboardingVoiceStep, TheBlockFollowsTheModelAndTheMicrophone) {
    struct Case {
        const char* name;
        bool profile, installed, downloading, microphone;
        VoiceStep::Block block;
        // Has a default, so only the two cases about the build need to give it.
        bool inBuild = true;
    };
    using Block = VoiceStep::Block;
    for (const Case& c : {Case{"enrolled", true, true, false, true, Block::enrolled},
                          Case{"missing from this build", false, false, false, true, Block::unavailable, false},
                          Case{"bundled with this build", false, true, false, true, Block::enrol, false},
                          Case{"models missing", false, false, false, true, Block::downloadOffer},
                          Case{"downloading", false, false, true, true, Block::downloading},
                          Case{"missing, no microphone", false, false, false, false, Block::downloadOffer},
                          Case{"no microphone", false, true, false, false, Block::noMicrophone},
                          Case{"ready to enrol", false, true, false, true, Block::enrol}}) {
        SCOPED_TRACE(c.name);
        FakeOnboardingApp app;
        app.voiceProfile = c.profile;
        app.isolationInstalled = c.installed;
        app.isolationInBuild = c.inBuild;
        // The presence of a progress value is what marks a running download; the fraction plays no
        // part in choosing the block.
        if (c.downloading) app.isolationProgress = ModelManager::Progress{0.3, "下载声纹模型"};
        // An empty `input` is how the application says that there is no microphone.
        if (!c.microphone) app.input.reset();
        EXPECT_EQ(VoiceStep::block(app), c.block);
    }
}

// The fraction is cut, not rounded, so 0.999 shows 99% and an unfinished download does not claim
// to be complete. Values outside the range are clamped: 1.7 gives 100% and -0.2 gives 0%. Infinity
// gives 0% like NaN, not 100%, so non-finite values are not simply clamped; converting them to an
// integer would be undefined in C++.
TEST(OnboardingVoiceStep, ThePercentIsWholeAndWithinRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    for (const auto& [fraction, shown] : std::vector<std::pair<double, std::string>>{
             {0, "0%"}, {0.5, "50%"}, {0.999, "99%"}, {1.0, "100%"}, {1.7, "100%"}, {-0.2, "0%"}, {nan, "0%"}, {infinity, "0%"}})
        EXPECT_EQ(VoiceStep::percent(fraction), shown) << fraction;
}

TEST(OnboardingVoiceStep, TheDownloadGoesThroughOnlyMyVoice) {
    FakeOnboardingApp app;
    // With the setting off, `download` only switches it on. The fake does not react to that
    // change, so `calls` stays empty and shows that no second, direct start was made.
    VoiceStep::download(app);
    ASSERT_EQ(app.writes.size(), 1u);
    EXPECT_TRUE(app.current.onlyMyVoice) << "the setting's change starts the download";
    EXPECT_TRUE(app.calls.empty());
    // With the setting already on, writing it again would change nothing and so start nothing; the
    // direct call is what gets a download going after an earlier one ended.
    VoiceStep::download(app);
    EXPECT_EQ(app.writes.size(), 1u) << "already on: the download starts directly";
    EXPECT_EQ(app.calls, std::vector<std::string>{"startIsolationDownload"});
    // Cancelling switches the setting off again, so the next `download` takes the first path once
    // more.
    VoiceStep::cancelDownload(app);
    EXPECT_FALSE(app.current.onlyMyVoice);
}

} // namespace
} // namespace tarvish
