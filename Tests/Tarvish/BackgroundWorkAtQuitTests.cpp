// Quitting while background work is still in flight. Each case runs in a process of its own that
// ends its pages, the application model and the Qt application in the order the application's run()
// does, and only then lets the slow service answer: the work finishes after everything of the
// application is gone. The sanitizer build runs these too, where a use of anything freed fails them.

#include "AppModelHarness.h"
#include "Support/FakeAudioHardware.h"
#include "Support/LoopbackHTTPSServer.h"
#include "Support/TemporaryFolder.h"
#include "Tarvish/MainWindow/HomeModel.h"
#include "Tarvish/Platform/QtMainThreadExecutor.h"
#include "Tarvish/Settings/PrivacyTabModel.h"
#include "Tarvish/Settings/KeychainSave.h"
#include "Tarvish/Voice/AppVoicePrint.h"
#include "TarvishCore/Platform/HTTPSession.h"
#include "TarvishCore/Rewrite/Rewriter.h"
#include "TarvishCore/Storage/HistoryStore.h"
#include "TarvishCore/Storage/Secrets.h"
#include "TarvishCore/Support/BackgroundTask.h"

#include <QApplication>
#include <QElapsedTimer>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace tarvish;
using namespace tarvish::testing;
using namespace std::chrono_literals;

namespace {

// How long the slow services take to answer; the quit comes well before.
constexpr auto answerAfter = 1500ms;

void spinUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 20s) {
    QElapsedTimer timer;
    timer.start();
    while (!condition() && timer.elapsed() < timeout.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// What a case starts once the application runs; it may keep what it made until the quit.
using Start = std::function<std::shared_ptr<void>(AppModelHarness& harness, MainThreadExecutor& main)>;

// The life of the application around `start`, then the time its work takes to end, then the exit.
[[noreturn]] void quitWhileWorking(const Start& start, const std::function<void(AppModel::Environment&)>& configure = {},
                                   const std::function<void(AppModelHarness&)>& prepare = {}) {
    {
        int argc = 1;
        char name[] = "corvane-quit-test";
        char* argv[] = {name, nullptr};
        QApplication application(argc, argv);
        MainThreadExecutor& main = QtMainThreadExecutor::shared();
        AppModelHarness harness;
        harness.mainThread = &main;
        if (prepare) prepare(harness);
        harness.start(configure);
        spinUntil([&] { return !harness.model->maintaining(); });
        std::shared_ptr<void> page = start(harness, main);
        QCoreApplication::processEvents();
        // The quit: the pages go, then the model, then the application.
        page.reset();
        harness.model.reset();
    }
    std::this_thread::sleep_for(answerAfter + 1s);
    std::exit(0);
}

class BackgroundWorkAtQuit : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(BackgroundWorkAtQuit, AKeychainWriteWaitingForASlowKeyring) {
    EXPECT_EXIT(quitWhileWorking([](AppModelHarness& harness, MainThreadExecutor& main) {
        harness.keychain->answerChangesAfter(answerAfter);
        // Its time limit passes after the quit, and the answer comes later still.
        auto save = std::make_shared<KeychainSave>(main, [] {}, 300ms);
        save->store(Secrets::proxyAccount(), "relay-token-1234");
        return save;
    }), ::testing::ExitedWithCode(0), "");
}

TEST_F(BackgroundWorkAtQuit, DeviceListsOfASlowAudioServer) {
    EXPECT_EXIT(quitWhileWorking([](AppModelHarness& harness, MainThreadExecutor& main) {
        // As the system's audio server, it lives as long as the process.
        static auto* audio = new FakeAudioHardware;
        audio->answerAfter(answerAfter);
        auto source = std::make_shared<AppVoicePrintSource>(*harness.model, *audio, main);
        AppEnrollmentServices(*harness.model, *audio, main).inputs([](auto) {});
        return source;
    }), ::testing::ExitedWithCode(0), "");
}

TEST_F(BackgroundWorkAtQuit, ARecleanOnASlowService) {
    // Outlives the application, as an outside service does.
    static auto* service = new LoopbackHTTPSServer([](const StandInRequest&) {
        std::this_thread::sleep_for(answerAfter);
        const nlohmann::json reply = {{"content", nlohmann::json::array({{{"type", "text"}, {"text", "整理好的文字。"}}})},
                                      {"usage", {{"input_tokens", 10}, {"output_tokens", 3}}}};
        return StandInReply{200, reply.dump()};
    });
    EXPECT_EXIT(quitWhileWorking(
                    [](AppModelHarness& harness, MainThreadExecutor& main) {
                        const HistoryItem item{.id = "A", .createdAt = std::chrono::system_clock::now(),
                                               .text = "旧的文字", .rawText = "嗯 旧的 文字", .outcome = "raw-error"};
                        harness.model->history().add(item);
                        spinUntil([&] { return harness.model->rewriteConfigured(); });
                        auto page = std::make_shared<HomeModel>(*harness.model, main,
                                                                [](Task task) { runInBackground(std::move(task)); });
                        page->redo(item, [](RedoResult) {});
                        spinUntil([] { return !service->requests().empty(); }, answerAfter);
                        return page;
                    },
                    [](AppModel::Environment& environment) {
                        environment.rewriteSession =
                            HTTPSession::make(service->trustingConfiguration(Rewriter::sessionConfiguration()));
                    },
                    [](AppModelHarness& harness) {
                        harness.keychain->write("relay-token-1234", Secrets::service(), "proxy-token");
                        TarvishSettings settings;
                        settings.provider = ProviderKind::proxy;
                        settings.proxyURL = service->url();
                        settings.save(harness.defaults);
                    }),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(BackgroundWorkAtQuit, ABackupExportOnASlowDisk) {
    EXPECT_EXIT(quitWhileWorking([](AppModelHarness& harness, MainThreadExecutor& main) {
        harness.model->history().add(HistoryItem{.id = "A", .createdAt = std::chrono::system_clock::now(),
                                                 .text = "要带走的文字", .rawText = "要带走的文字", .outcome = "inserted"});
        static auto* carried = new TemporaryFolder;
        // The disk is slow to start the work: it runs once the model is gone.
        auto page = std::make_shared<PrivacyTabModel>(
            *harness.model,
            PrivacyTabModel::Services{
                .main = main,
                .background =
                    [](Task task) {
                        runInBackground([task = std::move(task)] {
                            std::this_thread::sleep_for(answerAfter);
                            task();
                        });
                    },
                .runningApplications = [] { return std::vector<RunningApplication>{}; },
                .displayName = [](const std::string&) { return std::optional<std::string>(); },
                .ownIdentifier = "self",
            });
        page->exportTo(*carried / "export.corvanebackup");
        return page;
    }), ::testing::ExitedWithCode(0), "");
}

} // namespace
