// The application model with the real corvane-engine and a loopback model host: preparing the speech
// engine with the tiny model, giving the helper's memory back, and downloading the isolation set.
#include "AppModelHarness.h"
#include "Models/ModelServer.h"
#include "Models/TarArchive.h"
#include "Support/FakeAccessibility.h"
#include "Support/FakeAudioInput.h"
#include "Support/LogTail.h"
#include "Support/RecordingURLOpener.h"
#include "Support/SpeechFixtures.h"
#include "Tarvish/Onboarding/AppOnboarding.h"
#include "Tarvish/Onboarding/OnboardingModel.h"
#include "Tarvish/Shell/AppShellModel.h"
#include "TarvishCore/Support/Cancellation.h"
#include "TarvishCore/Support/Clock.h"
#include "TarvishCore/Support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include "Support/BuildTree.h"

namespace tarvish {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AppModelHarness;
using testing::LogTail;
using testing::ModelServer;

// A home whose engine is the real helper, downloading from a loopback model host.
struct EngineHome {
    EngineHome() {
        home.engineExecutable = tarvish::testing::buildTree::engine;
        home.engineClock = []() -> Clock& { return SystemClock::shared(); };
        fs::create_directories(home.folder / "tmp");
        TarvishSettings settings;
        settings.useSecondEngine = false;
        settings.save(home.defaults);
    }
    AppModel& start() {
        return home.start([this](AppModel::Environment& environment) {
            environment.modelEnvironment.sources = sources;
            environment.modelEnvironment.temporaryFolder = home.folder / "tmp";
            environment.modelEnvironment.sleep = backOff;
            environment.modelSession = server.server().trustingConfiguration();
            environment.isolationManifest = manifest;
        });
    }
    // Offers the tiny SenseVoice model as the host's archive.
    void offerSenseVoice() {
        const std::string top = "sherpa-onnx-sense-voice-zh-en-ja-ko-yue-int8-2024-07-17/";
        const std::string archive =
            testing::tarBz2({{top + "model.int8.onnx", *Files::read(testing::tinySenseVoice / "model.int8.onnx")},
                             {top + "tokens.txt", *Files::read(testing::tinySenseVoice / "tokens.txt")}});
        server.serve("/k2-fsa/sherpa-onnx/releases/download/asr-models/" + top.substr(0, top.size() - 1) + ".tar.bz2",
                     archive);
        sources.senseVoiceSHA256 = testing::sha256Of(archive);
    }
    void offerIsolation() {
        for (const std::string name : {"campp_wav.onnx", "ps4_speaker.onnx"}) {
            const std::string content = testing::randomBytes(200'000, static_cast<unsigned>(name.size()));
            server.serve("/models/isolation/v1/" + name, content);
            manifest.files.push_back({name, testing::sha256Of(content), static_cast<std::int64_t>(content.size())});
        }
    }

    // Lets the watch for placed files look until it starts a load, up to `looks` times; false while a
    // load it started has not ended.
    bool watchLoadsWithin(AppModel& model, int looks) {
        for (int look = 0; look < looks && !model.engineState().isLoading(); ++look) {
            home.clock.advance(AppModel::placedFilesInterval);
            home.settle([&] { return model.engineState().isLoading(); }, 300ms);
        }
        return home.settle([&] { return !model.engineState().isLoading(); }, 90s);
    }
    // Starts the model offline and has its first preparation fail.
    AppModel& startOffline() {
        sources.codeHost = "http://127.0.0.1:1"; // nothing listens: no network
        AppModel& model = start();
        prepare(model);
        return model;
    }
    // One preparation, as at start-up or on Retry, to its end.
    void prepare(AppModel& model) {
        bool done = false;
        model.prepareEngines([&] { done = true; });
        ASSERT_TRUE(home.settle([&] { return done; }, 90s));
    }

    // The wait before a download's next attempt: none, unless a test holds it.
    std::function<void(std::chrono::duration<double>, std::stop_token)> backOff =
        [](std::chrono::duration<double>, std::stop_token stop) {
            if (stop.stop_requested()) throw CancellationError();
        };
    AppModelHarness home;
    ModelServer server;
    std::string vad = *Files::read(testing::testVADModel);
    ModelSources sources = [this] {
        ModelSources offered = server.sources();
        server.serve("/k2-fsa/sherpa-onnx/releases/download/asr-models/silero_vad.onnx", vad);
        offered.vadSHA256 = testing::sha256Of(vad);
        return offered;
    }();
    IsolationManifest manifest{"v1", {}};
};

TEST(AppEngines, AnInstalledModelBecomesReadyInTheHelper) {
    EngineHome engine;
    testing::installTinySenseVoice(engine.home.support / "Models");
    AppModel& model = engine.start();
    EXPECT_FALSE(model.engines().isRunning());

    bool done = false;
    model.prepareEngines([&] { done = true; });
    EXPECT_EQ(model.engineState(), EngineState::loading("加载语音模型"));
    bool again = false;
    model.prepareEngines([&] { again = true; }); // already loading: returns at once
    EXPECT_TRUE(again);
    ASSERT_TRUE(engine.home.settle([&] { return done; }, 90s));
    EXPECT_EQ(model.engineState(), EngineState::ready());
    EXPECT_EQ(model.whisperState(), EngineState::notLoaded()); // not wanted
    EXPECT_TRUE(model.modelsResident());

    // Ready already: loads again and stays ready.
    done = false;
    model.prepareEngines([&] { done = true; });
    ASSERT_TRUE(engine.home.settle([&] { return done; }, 90s));
    EXPECT_EQ(model.engineState(), EngineState::ready());
}

TEST(AppEngines, AMissingModelIsInstalledFromTheHostWithProgress) {
    EngineHome engine;
    engine.offerSenseVoice();
    AppModel& model = engine.start();
    std::vector<std::optional<ModelManager::Progress>> downloads;
    QObject::connect(&model, &AppModel::downloadChanged, [&] { downloads.push_back(model.download()); });
    std::vector<EngineState> states;
    QObject::connect(&model, &AppModel::engineStateChanged, [&] { states.push_back(model.engineState()); });

    bool done = false;
    model.prepareEngines([&] { done = true; });
    EXPECT_TRUE(model.engineState().isLoading());
    ASSERT_TRUE(engine.home.settle([&] { return done; }, 120s));
    EXPECT_NE(std::find(states.begin(), states.end(), EngineState::loading("下载语音模型")), states.end());
    EXPECT_EQ(model.engineState(), EngineState::ready()) << model.engineState().text;
    EXPECT_TRUE(model.models().hasSenseVoice());
    ASSERT_GE(downloads.size(), 2u);
    EXPECT_TRUE(downloads.front().has_value());
    EXPECT_FALSE(downloads.back().has_value()); // cleared when the installation returned
    EXPECT_FALSE(model.download());
}

// The first-run wizard as it comes on screen on a first launch: it has the model download and load the
// speech model, shows the download's progress, and lets the user past the prepare step once it is ready.
TEST(AppEngines, TheWizardPreparesTheSpeechModelThroughTheModelWithItsProgress) {
    EngineHome engine;
    engine.offerSenseVoice();
    AppModel& model = engine.start();
    testing::FakeAudioInput input(engine.home.audio);
    auto accessibility = std::make_shared<testing::FakeAccessibility>();
    auto app = std::make_shared<AppOnboarding>(model, AppOnboarding::Desktop{engine.home.audio, input, engine.home.main,
                                                                             accessibility, {}});
    testing::RecordingURLOpener browser;
    OnboardingModel wizard(app, {engine.home.main, engine.home.clock, browser}, {});
    std::vector<std::optional<ModelManager::Progress>> shown;
    auto watch = app->observeChanges([&] {
        if (shown.empty() || shown.back() != app->download()) shown.push_back(app->download());
    });
    model.setPermissions({Permissions::Microphone::authorized, true, true});
    wizard.primary();
    ASSERT_EQ(wizard.step(), 1);

    wizard.shown();
    EXPECT_TRUE(app->engineState().isLoading());
    EXPECT_FALSE(wizard.canContinue());
    ASSERT_TRUE(engine.home.settle([&] { return app->engineState() == EngineState::loading("下载语音模型"); }, 20s))
        << app->engineState().text;
    EXPECT_FALSE(wizard.canContinue());
    ASSERT_TRUE(engine.home.settle([&] { return app->engineState().isReady(); }, 120s)) << app->engineState().text;
    EXPECT_TRUE(wizard.canContinue()) << "offline by default: the ready model is all it takes";
    const auto reports = std::count_if(shown.begin(), shown.end(), [](const auto& progress) { return progress.has_value(); });
    EXPECT_GE(reports, 1) << "the download's progress reached the wizard";
    EXPECT_FALSE(app->download()) << "no bar once the download is over";

    wizard.requestAccessibility();
    EXPECT_EQ(accessibility->enableRequests, 1) << "the accessibility card switches the bus on";
}

TEST(AppEngines, AFailedInstallationShowsItsMessageAndLeavesTheSecondRecognizerAlone) {
    EngineHome engine;
    TarvishSettings settings;
    settings.useSecondEngine = true;
    settings.save(engine.home.defaults);
    engine.server.script([](const testing::StandInRequest&, int) { return ModelServer::reply(404, "gone"); });
    AppModel& model = engine.start();
    bool done = false;
    model.prepareEngines([&] { done = true; });
    ASSERT_TRUE(engine.home.settle([&] { return done; }, 60s));
    EXPECT_EQ(model.engineState().kind, EngineState::Kind::failed);
    EXPECT_FALSE(model.engineState().text.empty());
    EXPECT_NE(model.engineState().text, "语音模型加载失败，请在设置里重新下载");
    EXPECT_EQ(model.whisperState(), EngineState::notLoaded());
    EXPECT_FALSE(model.download());
    EXPECT_FALSE(model.engines().isRunning());
}

// Without a network the download fails with a message that says what is wrong and what to do, never
// the transfer library's own text; the network's return starts it again.
TEST(AppEngines, AHostThatCannotBeFoundSaysTheComputerMayBeOfflineAndTheNetworksReturnRetries) {
    EngineHome engine;
    engine.sources.codeHost = "https://no-such-host.invalid";
    AppModel& model = engine.start();
    bool done = false;
    model.prepareEngines([&] { done = true; });
    ASSERT_TRUE(engine.home.settle([&] { return done; }, 60s));
    EXPECT_EQ(model.engineState(),
              EngineState::failed("找不到下载服务器，这台电脑可能没有联网。连上网络后点「重试」，已下载的部分会保留。"));
    engine.home.network->report(false);
    engine.home.network->report(true);
    EXPECT_TRUE(model.engineState().isLoading()) << "the network's return starts the download again";
}

// Offline, the user copies the model in by hand. A copy that stalls is never loaded, however long it
// has stopped changing (a model cut short counts as missing); files that fail to load are not loaded
// again as they are, and their replacement is noticed without a key press.
TEST(AppEngines, PlacedModelFilesLoadOnlyWholeAndAFailedLoadWatchesForTheirReplacement) {
    EngineHome engine;
    AppModel& model = engine.startOffline();
    ASSERT_EQ(model.engineState().kind, EngineState::Kind::failed);

    // Each look of the watch, with the time it takes to come back from its queue.
    const auto looksFindNothingToLoad = [&](int count, const std::string& what) {
        for (int look = 0; look < count; ++look) {
            engine.home.clock.advance(AppModel::placedFilesInterval);
            engine.home.settle([&] { return model.engineState().isLoading(); }, 300ms);
            ASSERT_EQ(model.engineState().kind, EngineState::Kind::failed) << what << ", look " << look;
        }
    };
    const auto loadsWithin = [&](int count) { return engine.watchLoadsWithin(model, count); };
    const fs::path root = engine.home.support / "Models";
    const std::string whole = *Files::read(testing::tinySenseVoice / "model.int8.onnx");
    fs::create_directories(root / "sense-voice");
    fs::copy_file(testing::testVADModel, root / "silero_vad.onnx");
    fs::copy_file(testing::tinySenseVoice / "tokens.txt", root / "sense-voice" / "tokens.txt");
    Files::writeAtomically(root / "sense-voice" / "model.int8.onnx", whole.substr(0, whole.size() / 2));
    looksFindNothingToLoad(15, "a copy stalled at half");
    EXPECT_FALSE(model.models().hasSenseVoice());

    // Whole, but no model of this kind: the load fails, and the same files are not tried again.
    fs::copy_file(testing::testVADModel, root / "sense-voice" / "model.int8.onnx", fs::copy_options::overwrite_existing);
    ASSERT_TRUE(loadsWithin(10));
    ASSERT_EQ(model.engineState(), EngineState::failed("语音模型加载失败，请在设置里重新下载"));
    looksFindNothingToLoad(10, "the files that failed");

    Files::writeAtomically(root / "sense-voice" / "model.int8.onnx", whole);
    ASSERT_TRUE(loadsWithin(10));
    EXPECT_EQ(model.engineState(), EngineState::ready());
}

// The watch, the start-up and a retry judge placed files by one rule: a valid voice-activity model
// that is not the release's file loads in all three ways, one cut short in none, and the panel and the
// wizard name it and say why.
TEST(AppEngines, PlacedFilesAreJudgedAlikeByTheWatchTheStartAndARetry) {
    const std::string vad = *Files::read(testing::testVADModel);
    struct Case {
        const char* what;
        std::string vad;
        std::optional<std::string> refusal;
    };
    const std::vector<Case> cases{
        {"another valid voice-activity model", vad + "\x32\x04" "note", std::nullopt}, // a doc_string added
        {"a voice-activity model cut short", vad.substr(0, vad.size() / 2),
         "放好的 silero_vad.onnx 没有加载：文件不完整或已损坏，可能没有复制完。请重新复制这个文件。"},
    };
    enum class Way { watch, start, retry };
    for (const Case& c : cases) {
        for (const Way way : {Way::watch, Way::start, Way::retry}) {
            const std::string what = std::string(c.what) + (way == Way::watch ? ", by the watch"
                                                             : way == Way::start ? ", at start-up" : ", on Retry");
            EngineHome engine;
            const fs::path root = engine.home.support / "Models";
            const auto place = [&] {
                testing::installTinySenseVoice(root);
                Files::writeAtomically(root / "silero_vad.onnx", c.vad);
            };
            if (way == Way::start) place();
            AppModel& model = engine.startOffline();
            if (way != Way::start) {
                ASSERT_EQ(model.engineState().kind, EngineState::Kind::failed) << what;
                place();
                if (way == Way::watch) engine.watchLoadsWithin(model, 10);
                else engine.prepare(model);
            }
            AppShellModel panel(model, engine.home.main);
            if (!c.refusal) {
                EXPECT_EQ(model.engineState(), EngineState::ready()) << what << ": " << model.engineState().text;
                EXPECT_EQ(Files::read(root / "silero_vad.onnx"), c.vad) << what;
                continue;
            }
            EXPECT_EQ(model.engineState().kind, EngineState::Kind::failed) << what;
            // The watch keeps refusing the same files, however long they stay.
            engine.watchLoadsWithin(model, 8);
            EXPECT_EQ(model.engineState().kind, EngineState::Kind::failed) << what;
            EXPECT_FALSE(model.engines().isRunning()) << what;
            EXPECT_EQ(model.placedModelRefusal(), (ModelFileFault{root / "silero_vad.onnx", ModelFileFault::Reason::cutShort}))
                << what;
            EXPECT_TRUE(panel.speechModelHelp().starts_with(*c.refusal + "\n")) << what << ": " << panel.speechModelHelp();
        }
    }
}

// ---- memory release on the virtual clock

struct RunningHelper : EngineHome {
    explicit RunningHelper(MemoryPolicy policy) {
        TarvishSettings settings;
        settings.useSecondEngine = false;
        settings.memoryPolicy = policy;
        settings.save(home.defaults);
        home.engineClock = [this]() -> Clock& { return home.clock; };
        start();
    }
    void launchHelper() {
        home.model->warmUpForDictation();
        ASSERT_TRUE(home.settle([&] { return home.model->engines().isRunning(); }, 30s));
    }
    void idle(std::chrono::seconds seconds) {
        home.clock.advance(seconds);
        home.main.runUntilIdle();
    }
};

TEST(AppMemory, TheIdleTimerStopsTheHelperAfterThePolicysLimit) {
    struct Case {
        MemoryPolicy policy;
        std::chrono::seconds stillRunning;
        std::optional<std::string> line;
    };
    const std::vector<Case> cases{
        {MemoryPolicy::automatic, 120s, "released models after 180s idle"},
        {MemoryPolicy::saver, 0s, "released models after 60s idle"},
        {MemoryPolicy::resident, 600s, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(toString(c.policy));
        RunningHelper helper(c.policy);
        helper.launchHelper();
        LogTail log;
        helper.idle(c.stillRunning);
        EXPECT_TRUE(helper.home.model->engines().isRunning());
        helper.idle(60s);
        EXPECT_EQ(helper.home.model->engines().isRunning(), !c.line.has_value());
        if (c.line) EXPECT_TRUE(log.contains(*c.line));
    }
}

TEST(AppMemory, PressureWaitsForTheDictationThatHoldsTheHelper) {
    RunningHelper helper(MemoryPolicy::automatic);
    AppModel& model = *helper.home.model;
    LogTail quiet;
    helper.home.pressure->raise(); // no helper yet: nothing to say
    EXPECT_FALSE(quiet.contains("released models under memory pressure"));

    helper.launchHelper();
    model.setEngineInUse(true);
    helper.home.pressure->raise(MemoryPressure::Level::critical);
    EXPECT_TRUE(model.engines().isRunning());
    LogTail log;
    model.setEngineInUse(false);
    EXPECT_FALSE(model.engines().isRunning());
    EXPECT_FALSE(model.modelsResident());
    EXPECT_TRUE(log.contains("released models under memory pressure"));
}

TEST(AppMemory, TheResidentPolicyIgnoresPressure) {
    RunningHelper helper(MemoryPolicy::resident);
    helper.launchHelper();
    helper.home.pressure->raise();
    EXPECT_TRUE(helper.home.model->engines().isRunning());
}

// ---- the isolation download

TEST(AppIsolationDownload, OnlyMyVoiceDownloadsTheSetWithProgress) {
    EngineHome engine;
    engine.offerIsolation();
    AppModel& model = engine.start();
    LogTail log;
    std::vector<double> fractions;
    QObject::connect(&model, &AppModel::isolationDownloadChanged, [&] {
        if (model.isolationDownload()) fractions.push_back(model.isolationDownload()->fraction);
    });
    engine.home.edit([](TarvishSettings& s) { s.onlyMyVoice = true; });
    ASSERT_TRUE(model.isolationDownload());
    EXPECT_EQ(model.isolationDownload()->message, "下载声纹模型");
    model.startIsolationDownload(); // one at a time
    ASSERT_TRUE(engine.home.settle([&] { return !model.isolationDownload(); }, 60s));
    EXPECT_FALSE(model.isolationFailure()) << model.isolationFailure()->detail;
    EXPECT_TRUE(model.models().hasIsolation(engine.manifest));
    EXPECT_GT(fractions.size(), 1u);
    EXPECT_TRUE(log.contains("only my voice: models ready"));
    ASSERT_TRUE(engine.home.settle([&] { return model.storage() && model.storage()->modelsBytes > 400'000; }));

    // Installed: another start does nothing.
    model.startIsolationDownload();
    EXPECT_FALSE(model.isolationDownload());
}

// A build that cannot verify the set (no digests configured) offers no download: with the setting
// already on, a launch neither starts one nor fails one.
TEST(AppIsolationDownload, ABuildWithoutTheSetStartsNoDownloadAtLaunch) {
    EngineHome engine;
    engine.offerIsolation();
    engine.manifest.files.front().sha256.clear();
    TarvishSettings settings;
    settings.useSecondEngine = false;
    settings.onlyMyVoice = true;
    settings.save(engine.home.defaults);
    AppModel& model = engine.start();
    EXPECT_FALSE(model.isolationDownload());
    engine.home.settle([] { return false; }, 500ms);
    EXPECT_FALSE(model.isolationDownload());
    EXPECT_FALSE(model.isolationFailure());
    for (const auto& request : engine.server.requests()) EXPECT_EQ(request.path.find("/isolation/"), std::string::npos);
}

TEST(AppIsolationDownload, AFailureIsShownAndAnOfflineOneRestartsWhenTheNetworkReturns) {
    EngineHome engine;
    engine.offerIsolation();
    engine.server.script([](const testing::StandInRequest& request, int) -> std::optional<testing::StandInReply> {
        if (request.path.find("/isolation/") != std::string::npos) return ModelServer::reply(404, "gone");
        return std::nullopt;
    });
    AppModel& model = engine.start();
    engine.home.edit([](TarvishSettings& s) { s.onlyMyVoice = true; });
    ASSERT_TRUE(engine.home.settle([&] { return model.isolationFailure().has_value(); }, 60s));
    EXPECT_FALSE(model.isolationFailure()->offline);
    EXPECT_FALSE(model.isolationDownload());
    engine.home.network->report(false);
    engine.home.network->report(true);
    EXPECT_FALSE(model.isolationDownload()); // not a network failure: no retry

    // A host that cannot be reached fails as offline; the network's return starts it again.
    EngineHome unreachable;
    unreachable.offerIsolation();
    unreachable.sources.downloadService = "https://127.0.0.1:9";
    AppModel& offline = unreachable.start();
    unreachable.home.edit([](TarvishSettings& s) { s.onlyMyVoice = true; });
    ASSERT_TRUE(unreachable.home.settle([&] { return offline.isolationFailure().has_value(); }, 60s));
    EXPECT_TRUE(offline.isolationFailure()->offline) << offline.isolationFailure()->detail;
    unreachable.home.network->report(false);
    unreachable.home.network->report(true);
    EXPECT_TRUE(offline.isolationDownload());
    EXPECT_FALSE(offline.isolationFailure());
    ASSERT_TRUE(unreachable.home.settle([&] { return offline.isolationFailure().has_value(); }, 60s));

    // Switched off, the failure goes and the network's return starts nothing.
    unreachable.home.edit([](TarvishSettings& s) { s.onlyMyVoice = false; });
    EXPECT_FALSE(offline.isolationFailure());
    unreachable.home.network->report(false);
    unreachable.home.network->report(true);
    EXPECT_FALSE(offline.isolationDownload());
}

TEST(AppIsolationDownload, SwitchingOffCancelsAndDiscardsThePartialFiles) {
    EngineHome engine;
    engine.offerIsolation();
    std::atomic<bool> release{false};
    engine.server.script([&](const testing::StandInRequest& request, int) -> std::optional<testing::StandInReply> {
        if (request.path.ends_with("ps4_speaker.onnx"))
            while (!release) std::this_thread::sleep_for(10ms);
        return std::nullopt;
    });
    AppModel& model = engine.start();
    LogTail log;
    engine.home.edit([](TarvishSettings& s) { s.onlyMyVoice = true; });
    const fs::path partial = model.models().root() / ".download-isolation-v1";
    ASSERT_TRUE(engine.home.settle([&] { return fs::exists(partial / "campp_wav.onnx"); }, 30s));
    engine.home.edit([](TarvishSettings& s) { s.onlyMyVoice = false; });
    EXPECT_FALSE(model.isolationDownload());
    release = true;
    ASSERT_TRUE(engine.home.settle([&] { return log.contains("only my voice: download cancelled"); }, 30s));
    EXPECT_FALSE(model.isolationDownload()); // late reports do not bring it back
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(model.models().hasIsolation(engine.manifest));
}

TEST(AppIsolationDownload, DeletingWaitsForACancelledInstallerToEnd) {
    EngineHome engine;
    engine.offerIsolation();
    engine.server.script([](const testing::StandInRequest& request, int) -> std::optional<testing::StandInReply> {
        if (request.path.ends_with("ps4_speaker.onnx")) return ModelServer::reply(503, "busy");
        return std::nullopt;
    });
    // The installer waits to try again, and notices the cancellation only when the test lets it.
    std::atomic<bool> waiting{false}, release{false};
    engine.backOff = [&](std::chrono::duration<double>, std::stop_token stop) {
        waiting = true;
        while (!release) std::this_thread::sleep_for(10ms);
        if (stop.stop_requested()) throw CancellationError();
    };
    AppModel& model = engine.start();
    LogTail log;
    engine.home.edit([](TarvishSettings& s) { s.onlyMyVoice = true; });
    const fs::path partial = model.models().root() / ".download-isolation-v1";
    ASSERT_TRUE(engine.home.settle([&] { return waiting.load(); }, 30s));
    ASSERT_TRUE(fs::exists(partial / "campp_wav.onnx"));
    engine.home.edit([](TarvishSettings& s) { s.onlyMyVoice = false; });

    model.deleteIsolationModels();
    EXPECT_TRUE(fs::exists(partial / "campp_wav.onnx")) << "deleted under the installer";
    release = true;
    ASSERT_TRUE(engine.home.settle(
        [&] { return log.contains("only my voice: models deleted") && log.contains("only my voice: download cancelled"); },
        30s));
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(model.models().hasIsolation(engine.manifest));
}

} // namespace
} // namespace tarvish
