// The appcast update framework against a loopback HTTPS feed signed by a key made for the test.

#include "TarvishCore/Updates/Appcast.h"
#include "TarvishCore/Updates/AppcastUpdaterController.h"
#include "TarvishCore/Updates/UpdateArchive.h"
#include "TarvishCore/Platform/SoftwareUpdate.h"
#include "TarvishCore/Platform/UserDefaults.h"
#include "TarvishCore/Support/Base64.h"
#include "TarvishCore/Support/Files.h"
#include "Support/LoopbackHTTPSServer.h"
#include "Support/ManualExecutor.h"
#include "Support/SigningKey.h"
#include "Support/TemporaryFolder.h"
#include "Support/VirtualClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace tarvish;
using namespace tarvish::testing;
using SoftwareUpdate::Item;

namespace {

// Plays the updater's two delegates and its user interface in one object, and writes down what it
// is told in order. Its answers come at once, so a cycle runs through without a person. Tests wait
// for finished and then compare the steps.
struct Journal final : SoftwareUpdate::UpdaterDelegate, SoftwareUpdate::UserDriverDelegate, SoftwareUpdate::UserInterface {
    std::vector<std::string> steps;
    std::vector<std::int64_t> received;
    std::optional<SoftwareUpdate::Error> aborted;
    bool finished = false;
    bool focus = true;

    std::vector<std::pair<std::string, std::string>> feedParameters(bool) override { return {}; }
    std::set<std::string> allowedChannels() override { return {}; }
    void didFindValidUpdate(const Item& item) override { steps.push_back("found " + item.displayVersion); }
    void didNotFindUpdate(const SoftwareUpdate::Error& error) override {
        // The reason becomes part of the step as its number, or 0 when the error has none, so a
        // test can tell the different reasons apart.
        steps.push_back("none " + std::to_string(error.noUpdateReason.value_or(0)));
    }
    // Kept out of the steps, because the number of progress reports depends on how the download
    // arrives and would make the list unpredictable.
    void downloadProgressed(const Item&, std::int64_t bytes) override { received.push_back(bytes); }
    void didDownloadUpdate(const Item&) override { steps.push_back("downloaded"); }
    void failedToDownloadUpdate(const Item&, const SoftwareUpdate::Error&) override { steps.push_back("download failed"); }
    void didExtractUpdate(const Item&) override { steps.push_back("extracted"); }
    bool willInstallUpdateOnQuit(const Item&, std::function<void()>) override { return false; }
    void willInstallUpdate(const Item&) override { steps.push_back("installing"); }
    bool shouldRelaunchApplication() override { return true; }
    void didAbort(const SoftwareUpdate::Error& error) override { aborted = error; }
    void didFinishUpdateCycle(const std::optional<SoftwareUpdate::Error>&) override { finished = true; }
    bool supportsGentleScheduledUpdateReminders() override { return true; }
    // Shows a scheduled update at once only if it would get the focus. With focus set to false the
    // update is held back instead.
    bool shouldHandleShowingScheduledUpdate(const Item&, bool immediateFocus) override { return immediateFocus; }
    void willHandleShowingUpdate(bool handle, const Item&, const SoftwareUpdate::State& state) override {
        // Gives "shows asked" for a check the user started, and "holds back" for a scheduled one
        // that is not shown.
        steps.push_back(std::string(handle ? "shows" : "holds back") + (state.userInitiated ? " asked" : ""));
    }
    void didReceiveUserAttention(const Item&) override { steps.push_back("attended"); }
    void willFinishUpdateSession() override { steps.push_back("session end"); }
    bool applicationHasFocus() override { return focus; }
    // Replies inside the call, so the download follows without a click.
    void showUpdate(const Item&, std::function<void(Choice)> reply) override { reply(Choice::install); }
    void showNoUpdate() override { steps.push_back("window: up to date"); }
    void showError(const std::string&) override { steps.push_back("window: error"); }
};

// Sets up an installation marked as build 200, a release archive marked 210, and a feed server
// with its own signing key. A test calls serve, then controller, then check, and looks at the
// journal and the installed program. Everything on disk lies in one temporary folder.
class AppcastUpdater : public ::testing::Test {
protected:
    AppcastUpdater() {
        archive = release("210");
        std::filesystem::create_directories(install / "bin");
        Files::writeAtomically(install / "bin/corvane", "old build");
        mark(install, "200");
    }

    static void mark(const std::filesystem::path& folder, const std::string& build) {
        Files::writeAtomically(folder / UpdateArchive::installationMarker, nlohmann::json{{"build", build}}.dump());
    }

    // The archive of a release whose marker names `build`; none without one.
    std::string release(const std::optional<std::string>& build) {
        // Each build gets its own source folder, such as src-210 or src-unmarked, so that a marker
        // written for one release cannot end up in the archive of another.
        const std::filesystem::path source = folder / ("src-" + build.value_or("unmarked"));
        std::filesystem::create_directories(source / "bin");
        Files::writeAtomically(source / "bin/corvane", "new build");
        std::filesystem::permissions(source / "bin/corvane", std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
        if (build) mark(source, *build);
        const std::filesystem::path made = folder / "release.tar.gz";
        // Packs the contents of the folder and not the folder itself, so the marker and bin lie at
        // the top of the archive. The quotes keep paths with spaces whole.
        const std::string command = "tar -czf '" + made.string() + "' -C '" + source.string() + "' .";
        EXPECT_EQ(std::system(command.c_str()), 0);
        // Returns the bytes and not the path, because the next call writes over the same file.
        return *Files::read(made);
    }

    // A feed of one release at `build`, its archive served as `served` and signed as `signed`.
    void serve(const std::string& build, std::string served, const std::string& signedBytes,
               std::optional<std::size_t> cutAfter = std::nullopt) {
        // The length comes from the bytes served and the signature from the bytes signed, so a
        // test can make the two disagree. The feed has to be built before the handler below moves
        // the served bytes away.
        const nlohmann::json feed = {{"releases", {{{"version", "2.1"}, {"build", build},
            {"archive", server.url("/release.tar.gz")}, {"length", served.size()},
            {"signature", Base64::encode(key.sign(signedBytes))}}}}};
        server.setHandler([feed, served = std::move(served), cutAfter](const StandInRequest& request) {
            // A path other than the feed's gets the archive. With cutAfter set, the reply breaks
            // off after that many bytes.
            if (request.path == "/feed.json") return StandInReply{200, feed.dump()};
            return StandInReply{200, served, "application/gzip", {}, {}, cutAfter};
        });
    }

    std::unique_ptr<SoftwareUpdate::UpdaterController> controller(const std::string& feedURL) {
        const nlohmann::json info = {{SoftwareUpdate::buildVersionEntry, "200"},
                                     {SoftwareUpdate::feedURLEntry, feedURL},
                                     {SoftwareUpdate::publicKeyEntry, Base64::encode(key.publicKey())}};
        // The server's certificate authority is passed in so that its HTTPS connection is
        // accepted, and a relaunch just sets a flag. The journal appears three times, once for
        // each of its roles.
        auto made = SoftwareUpdate::makeStandardUpdaterController(
            {info, install, defaults, mainThread, clock, journal, server.certificateAuthority(),
             [this] { relaunched = true; }},
            journal, journal);
        // Also sets the scheduled checks going, which the test of an update without focus relies
        // on.
        made->startUpdater();
        return made;
    }

    void check(SoftwareUpdate::UpdaterController& updater) {
        updater.checkForUpdates();
        // Waits for finished, which has to be false beforehand: left over from an earlier cycle,
        // it would end the wait before this one has run. Tests that run several cycles therefore
        // reset it.
        ASSERT_TRUE(mainThread.runUntil([&] { return journal.finished; }, std::chrono::seconds(20)));
    }

    TemporaryFolder folder;
    std::filesystem::path install = folder / "Corvane";
    std::string archive;
    SigningKey key;
    // Answers 404 until serve installs a handler.
    LoopbackHTTPSServer server{[](const StandInRequest&) { return StandInReply{404}; }};
    InMemoryUserDefaults defaults;
    ManualExecutor mainThread;
    VirtualClock clock;
    Journal journal;
    bool relaunched = false;
};

TEST_F(AppcastUpdater, ASignedNewerReleaseIsUnpackedAndInstalledAtQuit) {
    serve("210", archive, archive);
    auto updater = controller(server.url("/feed.json"));
    check(*updater);
    EXPECT_EQ(journal.steps, (std::vector<std::string>{"found 2.1", "shows asked", "downloaded", "extracted", "session end"}));
    EXPECT_FALSE(journal.aborted);
    ASSERT_FALSE(journal.received.empty()) << "the download reports its progress";
    // The reports are running totals and not the size of each piece: they never go down, and the
    // last one equals the archive's length.
    EXPECT_TRUE(std::ranges::is_sorted(journal.received));
    EXPECT_EQ(journal.received.back(), std::int64_t(archive.size()));
    EXPECT_EQ(*Files::read(install / "bin/corvane"), "old build") << "nothing changes before the quit";

    // Up to here the update is merely staged. This call swaps the folders, so the program file
    // reads differently before and after it.
    updater->installPendingUpdateAtQuit();
    EXPECT_EQ(*Files::read(install / "bin/corvane"), "new build");
    EXPECT_NE(std::filesystem::status(install / "bin/corvane").permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::none) << "the program stays executable";
    EXPECT_TRUE(relaunched);
    EXPECT_FALSE(std::filesystem::exists(folder / ".Corvane-previous"));
}

// A second cycle would unpack into the folder of the update that waits: neither the menu nor the daily
// check starts one, and the quit installs the update that was verified.
TEST_F(AppcastUpdater, NoCycleStartsWhileAnUpdateWaitsForTheQuit) {
    serve("210", archive, archive);
    auto updater = controller(server.url("/feed.json"));
    check(*updater);
    EXPECT_FALSE(updater->updater().flag(SoftwareUpdate::Updater::Flag::canCheckForUpdates));

    const std::string refused = release(std::nullopt); // signed, but its unpacking fails
    // A build above the waiting 210, so a cycle that did start would take it up and show itself in
    // the requests or in finished.
    serve("220", refused, refused);
    const std::size_t requests = server.requests().size();
    journal.finished = false;
    updater->checkForUpdates();
    // Twice the interval makes a scheduled check overdue. The run that follows has a predicate
    // that never holds, so it gives such a check 300 ms of real time to appear.
    clock.advance(AppcastUpdaterController::checkInterval * 2);
    mainThread.runUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_FALSE(journal.finished);
    EXPECT_EQ(server.requests().size(), requests);

    updater->installPendingUpdateAtQuit();
    // The update staged first is the one installed; the later release, which has no marker, was
    // never fetched.
    EXPECT_EQ(*Files::read(install / "bin/corvane"), "new build");
    EXPECT_TRUE(relaunched);
}

TEST_F(AppcastUpdater, AnArchiveThatIsNotTheSignedOneIsNeverUnpacked) {
    struct Case {
        const char* name;
        std::string served, signedBytes;
        std::optional<std::size_t> cutAfter;
        int code;
    };
    std::string tampered = archive;
    // Flips one bit in the middle. The length stays as announced, so just the signature can give
    // the change away.
    tampered[tampered.size() / 2] ^= 0x01;
    // The first case signs other bytes, the second serves changed ones, and the third has the
    // right length and signature but a reply that stops halfway. That last one fails as a
    // download, before the signature counts.
    for (const Case& c : {Case{"bad signature", archive, "other bytes", {}, SoftwareUpdate::badSignature},
                          Case{"tampered archive", tampered, archive, {}, SoftwareUpdate::badSignature},
                          Case{"truncated archive", archive, archive, archive.size() / 2, SoftwareUpdate::downloadFailed}}) {
        SCOPED_TRACE(c.name);
        // Clears finished along with the steps; without this the second case would be checked
        // against the first one's results.
        journal = {};
        serve("210", c.served, c.signedBytes, c.cutAfter);
        auto updater = controller(server.url("/feed.json"));
        check(*updater);
        ASSERT_TRUE(journal.aborted);
        EXPECT_EQ(journal.aborted->code, c.code);
        EXPECT_FALSE(std::filesystem::exists(folder / ".Corvane-update")) << "nothing was unpacked";
        // With nothing staged the quit has to be harmless: no file changes and no relaunch
        // follows.
        updater->installPendingUpdateAtQuit();
        EXPECT_EQ(*Files::read(install / "bin/corvane"), "old build");
        EXPECT_FALSE(relaunched);
    }
}

TEST_F(AppcastUpdater, AnOlderOrEqualReleaseIsNotOffered) {
    for (const std::string build : {"190", "200"}) {
        SCOPED_TRACE(build);
        journal = {};
        serve(build, archive, archive);
        const std::size_t before = server.requests().size();
        auto updater = controller(server.url("/feed.json"));
        check(*updater);
        // Measured against the running build 200: a feed at 190 means the running build is newer
        // than the latest release, and a feed at 200 means it is the latest. The two give
        // different reasons under the same error code.
        const int reason = build == "190" ? SoftwareUpdate::onNewerThanLatestVersion : SoftwareUpdate::onLatestVersion;
        EXPECT_EQ(journal.steps, (std::vector<std::string>{"none " + std::to_string(reason), "window: up to date"}));
        EXPECT_EQ(journal.aborted->code, SoftwareUpdate::noUpdateFound);
        // One request is the feed itself. The build in the feed settles the matter before an
        // archive is asked for.
        EXPECT_EQ(server.requests().size(), before + 1) << "no archive is fetched";
    }
}

// The feed's build number is unsigned: a feed that offers an old signed release as a new build gets
// nothing installed, as the signed archive's own marker tells its build.
TEST_F(AppcastUpdater, ASignedReleaseNoNewerThanTheRunningBuildIsRefusedWhateverTheFeedSays) {
    struct Case {
        const char* name;
        std::optional<std::string> archivedBuild;
        int code;
    };
    // The feed says 210 in each case, so the release is offered and downloaded. The refusal comes
    // from the archive: a marker of 190 or 200 is not above the running 200, and a missing marker
    // fails the extraction.
    for (const Case& c : {Case{"older", "190", SoftwareUpdate::notNewer}, Case{"the same", "200", SoftwareUpdate::notNewer},
                          Case{"unmarked", std::nullopt, SoftwareUpdate::extractionFailed}}) {
        SCOPED_TRACE(c.name);
        journal = {};
        const std::string old = release(c.archivedBuild);
        // The same bytes are served and signed, so the signature holds and cannot be the reason
        // for the refusal.
        serve("210", old, old);
        auto updater = controller(server.url("/feed.json"));
        check(*updater);
        ASSERT_TRUE(journal.aborted);
        EXPECT_EQ(journal.aborted->code, c.code);
        EXPECT_FALSE(std::filesystem::exists(folder / ".Corvane-update")) << "nothing stays unpacked";
        updater->installPendingUpdateAtQuit();
        EXPECT_EQ(*Files::read(install / "bin/corvane"), "old build");
        EXPECT_FALSE(relaunched);
    }
}

// A folder without the build's marker, such as /usr/bin of a distribution's package, is never replaced.
TEST_F(AppcastUpdater, OnlyAFolderWithTheBuildsMarkerIsReplaced) {
    auto updater = controller(server.url("/feed.json"));
    EXPECT_TRUE(updater->ownsInstallation());
    // Ownership is read from the disk at each call, so removing the marker changes the answer of a
    // controller that already exists.
    std::filesystem::remove(install / UpdateArchive::installationMarker);
    EXPECT_FALSE(updater->ownsInstallation());

    std::filesystem::create_directories(UpdateArchive::stagingFolder(install));
    // Puts a newer build in the staging folder by hand, so that install has something staged and
    // has to refuse because of the target folder.
    mark(UpdateArchive::stagingFolder(install), "210");
    try {
        UpdateArchive::install(install);
        ADD_FAILURE() << "installed over an unmarked folder";
    } catch (const SoftwareUpdate::Error& error) {
        // Caught by hand and not with EXPECT_THROW, so that the error's code can be checked as
        // well.
        EXPECT_EQ(error.code, SoftwareUpdate::installationFailed);
    }
    EXPECT_EQ(*Files::read(install / "bin/corvane"), "old build");
    EXPECT_FALSE(std::filesystem::exists(install / UpdateArchive::installationMarker));
}

// An update is unpacked beside the staging folder and moved there whole: a later archive that cannot be
// unpacked leaves the update staged before it as it was, ready for the quit to install.
TEST_F(AppcastUpdater, AnUpdateThatFailsToUnpackLeavesTheOneStagedBeforeWhole) {
    const std::filesystem::path staged = folder / "staged.tar.gz", broken = folder / "broken.tar.gz";
    // Both archives get names of their own, because release writes to the same file each time it
    // is called.
    Files::writeAtomically(staged, archive);
    Files::writeAtomically(broken, release(std::nullopt));
    // The build returned is read from the unpacked marker, as no feed is involved here.
    EXPECT_EQ(UpdateArchive::stage(staged, install), "210");
    EXPECT_THROW(UpdateArchive::stage(broken, install), SoftwareUpdate::Error);
    const auto staging = UpdateArchive::stagingFolder(install);
    EXPECT_EQ(UpdateArchive::markedBuild(staging), "210");
    EXPECT_EQ(Files::read(staging / "bin/corvane"), "new build");
    // Looks beside the installation for a leftover of either attempt, the failed one included; the
    // folder used for unpacking has to be gone in both cases.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename().string().find("unpacking"), std::string::npos) << entry.path();
}

TEST_F(AppcastUpdater, APlainHTTPFeedIsRefusedWithoutBeingRead) {
    serve("210", archive, archive);
    // The server's own port, but with the plain scheme. The feed is refused for its address, which
    // the empty list of requests confirms.
    auto updater = controller("http://127.0.0.1:" + std::to_string(server.port()) + "/feed.json");
    check(*updater);
    ASSERT_TRUE(journal.aborted);
    EXPECT_EQ(journal.aborted->code, SoftwareUpdate::feedUnavailable);
    EXPECT_TRUE(server.requests().empty());
    // A failed cycle leaves nothing waiting, so another check may start, unlike after an update
    // that was staged.
    EXPECT_TRUE(updater->updater().flag(SoftwareUpdate::Updater::Flag::canCheckForUpdates));
}

TEST_F(AppcastUpdater, AScheduledUpdateWithoutFocusWaitsUntilTheUserAsks) {
    serve("210", archive, archive);
    journal.focus = false;
    auto updater = controller(server.url("/feed.json"));
    // No check is asked for here: a minute on the virtual clock is enough for the first scheduled
    // one to become due.
    clock.advance(std::chrono::minutes(1));
    ASSERT_TRUE(mainThread.runUntil([&] { return journal.finished; }, std::chrono::seconds(20)));
    // The cycle has finished, yet there is no "session end": the update is still held for the
    // user.
    EXPECT_EQ(journal.steps, (std::vector<std::string>{"found 2.1", "holds back"}));

    journal.finished = false;
    updater->checkForUpdates();
    ASSERT_TRUE(mainThread.runUntil([&] { return journal.finished; }, std::chrono::seconds(20)));
    // The steps continue from the first cycle. There is no second "found", as the update held back
    // is brought up again, and "attended" comes before it is shown.
    EXPECT_EQ(journal.steps, (std::vector<std::string>{"found 2.1", "holds back", "attended", "shows asked",
                                                       "downloaded", "extracted", "session end"}));
}

TEST(Appcast, BuildVersionsCompareNumberByNumber) {
    // Compared as text, "9" would come after "10" and "1.10" before "1.9". Each part is compared
    // as a number, and a missing part counts as zero, so 2.0 equals 2.
    EXPECT_LT(Appcast::compareVersions("9", "10"), 0);
    EXPECT_GT(Appcast::compareVersions("1.10", "1.9"), 0);
    EXPECT_EQ(Appcast::compareVersions("2.0", "2"), 0);
    // Text that cannot be read as a feed gives no value at all, while a readable feed without a
    // usable release gives an empty list. Callers can tell a broken feed from one with nothing to
    // offer.
    EXPECT_FALSE(Appcast::parse("not json"));
    EXPECT_TRUE(Appcast::parse(R"({"releases":[{"version":"2","build":"2","archive":"http://x/a","length":1,)"
                               R"("signature":"AAAA"}]})")->empty())
        << "a release served over plain http is skipped";
}

} // namespace
