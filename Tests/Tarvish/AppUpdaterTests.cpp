// The updater's decisions and log lines, over a double of the update framework.

#include "Tarvish/Shell/AppUpdater.h"
#include "Support/FakeUpdateFramework.h"
#include "TarvishCore/Support/Base64.h"

#include <gtest/gtest.h>

using namespace tarvish;
using SoftwareUpdate::Item;
using tarvish::testing::FrameworkDouble;

namespace {

// The first two fields are what the log prints as "2.1 (210)". The fourth, 10, is the length that
// download progress is measured against, so a report of 4 gives a fraction of 0.4.
const Item update{"2.1", "210", "https://updates.example/2.1.tar.gz", 10, std::string(64, 's')};

// Builds an updater over the double and records what comes out of it: log lines and counts of the
// two callbacks. The updater's constructor already runs the factory, so a test can play the
// framework through `framework->delegate` and `framework->userDriver` without calling start(). The
// lambdas capture `this`, so a fixture must stay where it was built.
struct Fixture {
    explicit Fixture(std::string key = Base64::encode(std::string(32, 'k')), bool ownInstallation = true) {
        nlohmann::json info = {{SoftwareUpdate::feedURLEntry, "https://updates.example/feed.json"}};
        // An empty key leaves the entry out altogether, which stands for a build without a key
        // rather than one with a blank value.
        if (!key.empty()) info[SoftwareUpdate::publicKeyEntry] = key;
        updater = std::make_unique<AppUpdater>(info, [this, ownInstallation](auto& delegate, auto& userDriver) {
            auto made = std::make_unique<FrameworkDouble>();
            made->delegate = &delegate;
            made->userDriver = &userDriver;
            made->ownInstallation = ownInstallation;
            // Taken before ownership leaves with `made`. The pointer is borrowed and holds only as
            // long as the updater keeps the framework alive.
            framework = made.get();
            return made;
        }, [this](const std::string& line) { log.push_back(line); });
        updater->onShowUpdate = [this] { ++shown; };
        updater->onSessionEnd = [this] { ++ended; };
    }
    FrameworkDouble* framework = nullptr;
    std::unique_ptr<AppUpdater> updater;
    std::vector<std::string> log;
    int shown = 0, ended = 0;
};

TEST(AppUpdater, AKeyThatIsNotThirtyTwoBytesTurnsUpdatesOff) {
    // 31 and 33 bytes sit on either side of the required 32. In padded Base64 all three lengths
    // take 44 characters, so only the decoded length tells them apart.
    for (const std::string key : {Base64::encode(std::string(31, 'k')), Base64::encode(std::string(33, 'k')),
                                  std::string("not base64!"), std::string()}) {
        Fixture fixture(key);
        EXPECT_FALSE(fixture.updater->isConfigured());
        fixture.updater->start();
        // A refused start is not remembered: the second call logs the reason again, hence two
        // equal lines below.
        fixture.updater->start();
        EXPECT_EQ(fixture.framework->starts, 0);
        EXPECT_EQ(fixture.log, std::vector<std::string>(2, "updates: off (this build has no UpdatePublicKey)"));
        EXPECT_FALSE(fixture.updater->canCheck());
    }
}

TEST(AppUpdater, AFolderThatIsNotItsOwnInstallationIsLeftToThePackageManager) {
    Fixture fixture(Base64::encode(std::string(32, 'k')), false);
    // The key is good here, so being configured and being allowed to start are separate
    // conditions.
    EXPECT_TRUE(fixture.updater->isConfigured());
    fixture.updater->start();
    EXPECT_EQ(fixture.framework->starts, 0);
    EXPECT_EQ(fixture.log, (std::vector<std::string>{
                               "updates: off (not Corvane's own installation folder; updates come from the package manager)"}));
    // ASSERT rather than EXPECT, because the next line dereferences the optional.
    ASSERT_TRUE(fixture.updater->unavailableReason());
    // The reason shown to the user is in Chinese, unlike the log line; the words searched for mean
    // "package manager".
    EXPECT_NE(fixture.updater->unavailableReason()->find("软件包管理器"), std::string::npos);
    EXPECT_TRUE(Fixture(std::string()).updater->unavailableReason()) << "nor does a build without a key";
    EXPECT_FALSE(Fixture().updater->unavailableReason());
}

TEST(AppUpdater, TheDownloadAndTheUpdateWaitingForTheQuitShow) {
    Fixture fixture;
    int changes = 0;
    QObject::connect(fixture.updater.get(), &AppUpdater::changed, [&] { ++changes; });
    auto& delegate = *fixture.framework->delegate;
    delegate.downloadProgressed(update, 4);
    EXPECT_EQ(fixture.updater->downloadFraction(), 0.4);
    EXPECT_EQ(changes, 1);
    // A finished download clears the fraction; it does not stay at 1.
    delegate.didDownloadUpdate(update);
    EXPECT_FALSE(fixture.updater->downloadFraction());
    delegate.willInstallUpdateOnQuit(update, [] {});
    EXPECT_EQ(fixture.updater->installsAtQuit(), "2.1");

    // Brings a fraction back first, so that the empty value below can only come from the abort.
    delegate.downloadProgressed(update, 10);
    delegate.didAbort({SoftwareUpdate::errorDomain, SoftwareUpdate::badSignature, "bad", std::nullopt, std::nullopt});
    EXPECT_FALSE(fixture.updater->downloadFraction()) << "a download that failed its check is over";
}

TEST(AppUpdater, StartsOnceAndMirrorsTheFrameworksFlags) {
    Fixture fixture;
    EXPECT_TRUE(fixture.updater->automaticallyChecks()) << "the initial values are taken at once";
    // Without a feed the start line prints "?" in its place.
    fixture.framework->feed.reset();
    fixture.updater->start();
    fixture.updater->start();
    EXPECT_EQ(fixture.framework->starts, 1);
    EXPECT_EQ(fixture.log, (std::vector<std::string>{"updates: started, feed ?, auto check true, auto install false"}));

    fixture.updater->checkForUpdates();
    // The refused request is dropped, not queued: after the flag turns on, the next call brings
    // the count to 1, not 2.
    EXPECT_EQ(fixture.framework->checks, 0) << "no check while the framework cannot start one";
    fixture.framework->set(SoftwareUpdate::Updater::Flag::canCheckForUpdates, true);
    EXPECT_TRUE(fixture.updater->canCheck());
    fixture.updater->checkForUpdates();
    EXPECT_EQ(fixture.framework->checks, 1);

    fixture.updater->setAutomaticallyDownloads(true);
    EXPECT_TRUE(fixture.updater->automaticallyDownloads());
    EXPECT_EQ(fixture.log.back(), "updates: automatic install on");
}

TEST(AppUpdater, EachStepOfACycleIsLogged) {
    Fixture fixture;
    auto& delegate = *fixture.framework->delegate;
    delegate.didFindValidUpdate(update);
    // With a reason in the fourth field the log gives its number; the next call has none, so the
    // message text is logged instead.
    delegate.didNotFindUpdate({SoftwareUpdate::errorDomain, 1001, "up to date", 1, std::nullopt});
    delegate.didNotFindUpdate({SoftwareUpdate::errorDomain, 1001, "up to date", std::nullopt, std::nullopt});
    delegate.didDownloadUpdate(update);
    delegate.failedToDownloadUpdate(update, {SoftwareUpdate::errorDomain, 2002, "short", std::nullopt, std::nullopt});
    delegate.didExtractUpdate(update);
    // The handler would install immediately. Returning false without calling it leaves the
    // installation to the quit.
    EXPECT_FALSE(delegate.willInstallUpdateOnQuit(update, [] { FAIL() << "never installs at once"; }));
    delegate.willInstallUpdate(update);
    // Code 1001 means that nothing new was found, which didNotFindUpdate has already logged, so
    // this abort adds no line. The next one, from another domain, is logged with its domain, code,
    // message and the extra detail in parentheses.
    delegate.didAbort({SoftwareUpdate::errorDomain, 1001, "up to date", 1, std::nullopt});
    delegate.didAbort({"other", 7, "broken", std::nullopt, "disk full"});
    EXPECT_TRUE(delegate.shouldRelaunchApplication());
    EXPECT_TRUE(delegate.feedParameters(true).empty());
    EXPECT_TRUE(delegate.allowedChannels().empty());
    // Comparing the whole log also proves that the three queries above write nothing.
    EXPECT_EQ(fixture.log, (std::vector<std::string>{
                               "updates: found 2.1 (210)",
                               "updates: no update (reason 1)",
                               "updates: no update (up to date)",
                               "updates: downloaded 2.1 (210)",
                               "updates: download of 2.1 (210) failed: short",
                               "updates: 2.1 (210) handed to the installer (it checks the signature, then unpacks)",
                               "updates: 2.1 (210) verified, installs when Corvane quits",
                               "updates: installing 2.1 (210)",
                               "updates: stopped: other 7 broken (disk full)",
                           }));
}

TEST(AppUpdater, AScheduledUpdateWithoutFocusWaitsInThePanel) {
    Fixture fixture;
    auto& userDriver = *fixture.framework->userDriver;
    EXPECT_TRUE(userDriver.supportsGentleScheduledUpdateReminders());
    const bool showsItself = userDriver.shouldHandleShowingScheduledUpdate(update, false);
    EXPECT_FALSE(showsItself);
    // The updater's own answer is handed back, as the framework would do. False means that the
    // updater must show the waiting version itself, so `shown` stays 0.
    userDriver.willHandleShowingUpdate(showsItself, update, {false});
    EXPECT_EQ(fixture.log.back(), "updates: 2.1 (210) waiting in the menu bar panel");
    EXPECT_EQ(fixture.updater->waitingVersion(), "2.1");
    EXPECT_EQ(fixture.shown, 0);

    // Once the user has seen the update, the panel's reminder is withdrawn.
    userDriver.didReceiveUserAttention(update);
    EXPECT_FALSE(fixture.updater->waitingVersion());
    // Now the framework shows the update, so onShowUpdate fires; the {true} marks a check the user
    // asked for and adds "(asked)" to the line.
    userDriver.willHandleShowingUpdate(true, update, {true});
    EXPECT_EQ(fixture.log.back(), "updates: offering 2.1 (210) (asked)");
    EXPECT_EQ(fixture.shown, 1);
    userDriver.willFinishUpdateSession();
    EXPECT_EQ(fixture.ended, 1);
}

} // namespace
