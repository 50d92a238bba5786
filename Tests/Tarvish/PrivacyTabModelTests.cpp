// The privacy page's model over a real application model in a private home: the running applications
// and the excluded list, the retention pickers, the habits, clean-now's notes, and a backup exported
// from one home and imported into another.
#include "AppModelHarness.h"
#include "HistoryLock.h"
#include "Support/EventLoopWatch.h"
#include "Support/TemporaryFolder.h"
#include "Tarvish/Settings/PrivacyTabModel.h"
#include "Tarvish/Settings/StorageUsageRowModel.h"
#include "TarvishCore/Storage/BackupArchive.h"
#include "TarvishCore/Storage/CorrectionMemory.h"
#include "TarvishCore/Storage/Secrets.h"
#include "TarvishCore/Storage/UnfinishedDictations.h"
#include "TarvishCore/Support/Files.h"
#include "TarvishCore/Support/UnixTime.h"
#include "TestApplication.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <map>
#include <thread>

namespace tarvish {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Application = PrivacyTabModel::Application;

// Drives the privacy page's model and the storage row over a real application model, with a
// private home for each test, and checks their answers as well as what reached the settings, the
// history and the disk. Long work is handed to a background function as a Task and finishes
// through home.main, so a test starts an action and then settles until busy, maintaining or
// cleaning has ended. Where timing matters, a test keeps the Task back or holds the database's
// write lock, which fixes what happens in between. The home is started before a page is built on
// it, and history or settings that the start must find are written before that.
HistoryItem entry(const std::string& id, double created) {
    return {.id = id, .createdAt = UnixTime::date(created), .text = "text " + id, .rawText = "raw", .outcome = "ok"};
}

// An application without an identifier is passed as nullopt; the add menu leaves it out.
RunningApplication running(std::string name, std::optional<std::string> identifier) {
    return {.name = std::move(name), .identifier = std::move(identifier)};
}

// For tests that are not about applications: none are running and no identifier has a display
// name. The caller chooses only how background tasks run: on a thread, held in a queue, or on a
// thread it can join.
PrivacyTabModel::Services services(testing::AppModelHarness& home, std::function<void(Task)> background) {
    return {home.main, std::move(background), [] { return std::vector<RunningApplication>{}; },
            [](const std::string&) { return std::optional<std::string>(); }, "self"};
}

// Nothing joins the thread, so a test has to settle until the work is over before its home goes
// away.
void onItsOwnThread(Task task) { std::thread(std::move(task)).detach(); }

class PrivacyPage : public ::testing::Test {
protected:
    PrivacyPage() { home.start(); }

    // The page is built at its first use and kept for the rest of the test. Its callbacks read
    // apps and names at each call, so a test may change either of them after the page exists.
    PrivacyTabModel& page() {
        if (!model)
            model = std::make_unique<PrivacyTabModel>(
                *home.model,
                PrivacyTabModel::Services{
                    .main = home.main,
                    .background = [](Task task) { std::thread(std::move(task)).detach(); },
                    .runningApplications = [this] { return apps; },
                    .displayName = [this](const std::string& id) -> std::optional<std::string> {
                        auto found = names.find(id);
                        // No entry stands for an application that is not installed; the page then
                        // shows the identifier in place of a name.
                        if (found == names.end()) return std::nullopt;
                        return found->second;
                    },
                    .ownIdentifier = "app.corvane.Corvane",
                });
        return *model;
    }
    // Runs a backup action to its end and gives its note.
    std::string finished() {
        EXPECT_TRUE(page().busy());
        EXPECT_TRUE(home.settle([this] { return !page().busy(); }));
        return page().migrationNote().value_or("");
    }

    testing::AppModelHarness home;
    std::vector<RunningApplication> apps;
    std::map<std::string, std::string> names;
    // Declared last so that it is destroyed first: it refers to the home's model, and its
    // callbacks read apps and names.
    std::unique_ptr<PrivacyTabModel> model;
};

TEST_F(PrivacyPage, TheAddMenuListsOtherApplicationsByNameInCodePointOrder) {
    // Seven go in and five come out: the page's own application and the one without an identifier
    // are left out. A display name replaces the reported one, so "zeal" is listed as "Zeal".
    // Capitals come before small letters in code point order, which puts "Zed" before "apple", and
    // two applications of the same name both stay because their identifiers differ.
    apps = {running("zeal", "org.zealdocs.Zeal"), running("Corvane", "app.corvane.Corvane"),
            running("apple", "apple"), running("Zed", "dev.zed.Zed"), running("Nameless", std::nullopt),
            running("Twin", "twin.first"), running("Twin", "twin.second")};
    names = {{"org.zealdocs.Zeal", "Zeal"}};
    EXPECT_EQ(page().runningApps(), (std::vector<Application>{{"twin.first", "Twin"},
                                                              {"twin.second", "Twin"},
                                                              {"org.zealdocs.Zeal", "Zeal"},
                                                              {"dev.zed.Zed", "Zed"},
                                                              {"apple", "apple"}}));
    // The running applications are asked for again at each call, so the page holds no old list.
    apps.clear();
    EXPECT_TRUE(page().runningApps().empty());
}

TEST_F(PrivacyPage, ExcludingIsOncePerApplicationAndAnUninstalledOneKeepsItsIdentifier) {
    names = {{"org.gnome.TextEditor", "Text Editor"}};
    page().exclude("org.gnome.TextEditor");
    page().exclude("gone.app");
    page().exclude("org.gnome.TextEditor");
    // The list keeps the order of adding, and excluding the first application a second time
    // neither repeats nor moves it.
    EXPECT_EQ(home.model->settings().contextExcluded, (std::vector<std::string>{"org.gnome.TextEditor", "gone.app"}));
    EXPECT_EQ(page().excluded(),
              (std::vector<Application>{{"org.gnome.TextEditor", "Text Editor"}, {"gone.app", "gone.app"}}));
    page().include("gone.app");
    EXPECT_EQ(home.model->settings().contextExcluded, std::vector<std::string>{"org.gnome.TextEditor"});
}

TEST_F(PrivacyPage, RetentionPickersStoreTheirValues) {
    struct Case {
        std::vector<PrivacyTabModel::RetentionChoice> choices;
        std::string label;
        std::optional<std::int64_t> stored;
    };
    // Zero and nullopt are opposite ends: 0 keeps no history, while nullopt sets no limit. For the
    // recordings' days nullopt means as long as the text history. The caps count 1000 MB to the
    // GB, so 5 GB is stored as 5000.
    const std::vector<Case> cases{{PrivacyTabModel::historyChoices(), "不保存", 0},
                                  {PrivacyTabModel::historyChoices(), "永久", std::nullopt},
                                  {PrivacyTabModel::audioDayChoices(), "和文字历史一样久", std::nullopt},
                                  {PrivacyTabModel::audioCapChoices(), "1 GB", 1000},
                                  {PrivacyTabModel::audioCapChoices(), "5 GB", 5000},
                                  {PrivacyTabModel::audioCapChoices(), "不限制", std::nullopt}};
    for (const Case& c : cases) {
        auto choice = std::find_if(c.choices.begin(), c.choices.end(), [&](auto& x) { return x.label == c.label; });
        // Stops the test at a missing label, since the next line reads through the iterator.
        ASSERT_NE(choice, c.choices.end()) << c.label;
        EXPECT_EQ(choice->value, c.stored) << c.label;
    }
    // Zero has to be stored as a value of its own and not taken for an unset one; only nullopt
    // brings up the warning about keeping history forever.
    page().setHistoryDays(0);
    EXPECT_EQ(home.model->settings().historyDays, 0);
    EXPECT_FALSE(page().showsForeverWarning());
    page().setHistoryDays(std::nullopt);
    EXPECT_FALSE(home.model->settings().historyDays);
    EXPECT_TRUE(page().showsForeverWarning());
    page().setAudioCapMB(5000);
    EXPECT_EQ(home.model->settings().audioCapMB, 5000);
    page().setAudioDays(std::nullopt);
    EXPECT_FALSE(home.model->settings().audioDays);
}

TEST_F(PrivacyPage, HabitsAreCountedAndCleared) {
    for (auto [before, after] : {std::pair{"teh", "the"}, {"recieve", "receive"}, {"adn", "and"}})
        home.model->corrections().add(before, after);
    home.model->corrections().like("raw one", "liked one");
    home.model->corrections().like("raw two", "liked two");
    // Three corrections and two liked results make five: the title counts both kinds together, and
    // clearing removes both.
    EXPECT_EQ(page().clearHabitsTitle(), "清空从我的修改中学到的习惯（5 条）");
    page().clearHabits();
    EXPECT_EQ(page().habitsCount(), 0);
}

// What the last quit kept for this start goes too: its recordings leave the disk, and no start puts its
// entries back.
TEST_F(PrivacyPage, ClearingAllHistoryEmptiesItTheLastResultAndWhatAQuitKept) {
    home.model->history().add(entry("A1", 1'700'000'000));
    home.model->setLastResult(entry("A1", 1'700'000'000));
    // Opened on the history's own directory, so it sees the same kept dictations as the
    // application model.
    UnfinishedDictations kept(home.model->history().directory());
    // Kept with samples, so that there is a recording on disk whose removal can be checked.
    ASSERT_TRUE(kept.keep({entry("Q1", 1'700'000'100), false, std::vector<float>(32'000, 0.25f)}));
    page().clearAllHistory();
    // The entries and the last result are gone as soon as the call returns. What the quit kept is
    // removed by work that may still run, so it is checked only after maintaining has ended.
    EXPECT_TRUE(home.model->history().recent(10).empty());
    EXPECT_FALSE(home.model->lastResult());
    EXPECT_TRUE(home.settle([this] { return !home.model->maintaining(); }));
    EXPECT_TRUE(kept.all().empty());
    EXPECT_FALSE(fs::exists(kept.folder() / "Q1.wav"));
}

// Another program holds the database's write lock: clearing everything returns at once, and the
// entries and recordings go once the lock is let go.
TEST_F(PrivacyPage, ClearingALockedHistoryLeavesTheGUIThreadFree) {
    testing::testApplication();
    home.model->history().add(entry("A1", 1'700'000'000));
    const auto recording = home.model->history().directory() / "audio" / "A1.wav";
    // Only the file's existence matters here, so it need not be a playable recording.
    Files::writeAtomically(recording, "RIFF");
    // Taken after the entry is stored, so that the write which prepares the test does not meet the
    // lock itself.
    testing::HistoryLock lock(home.model->history().directory() / "history.sqlite");
    bool cleared = false;
    {
        // The watch covers this block only; the checks after it read the database directly and are
        // not part of what it observes.
        testing::EventLoopWatch watch("clearing a locked history");
        // Started from inside the event loop, so a call that blocked would hold up the loop being
        // watched. The lock is let go only after the call returns, so waiting for it inside the
        // call could not succeed.
        QTimer::singleShot(0, [&] {
            page().clearAllHistory();
            lock.release(); // only once the call has returned
            cleared = true;
        });
        // The predicate also runs what is queued on home.main, where the work finishes. It asks
        // for cleared as well, because maintaining may be false before the timer has fired.
        ASSERT_TRUE(testing::spinEventLoopUntil([&] {
            home.main.runUntilIdle();
            return cleared && !home.model->maintaining();
        }, 20'000));
    }
    EXPECT_TRUE(home.model->history().recent(10).empty());
    EXPECT_FALSE(std::filesystem::exists(recording));
}

// Learning from a service was switched on over a history of earlier dictations, and another program
// holds the history's write lock with a write of ours waiting for it: the offer is counted all the same,
// and the GUI thread never waits for it.
TEST(PrivacyPageOffer, TheOfferIsCountedWithoutHoldingUpTheGUIThread) {
    testing::testApplication();
    testing::AppModelHarness home;
    const double now = UnixTime::seconds(home.clock.now());
    {
        // The entries are written through a store of their own, closed at the end of the block, so
        // that the start finds them as earlier dictations.
        HistoryStore history(home.support / "History");
        for (const char* id : {"H1", "H2", "H3"}) history.add(entry(id, now - 100));
    }
    // The token and the provider settings have to be in place before the start, which is when the
    // application model notes that the history can be offered.
    home.keychain->write("relay-token-1234", Secrets::service(), "proxy-token");
    TarvishSettings settings;
    settings.provider = ProviderKind::proxy;
    settings.proxyURL = "https://relay.example.com";
    settings.save(home.defaults);
    home.start();
    // The offer's time is set some while after the start, and the page has nothing to count until
    // then.
    ASSERT_TRUE(home.settle([&] { return home.model->vocabulary().historyOfferedAt().has_value(); }));
    PrivacyTabModel page(*home.model, services(home, onItsOwnThread));
    testing::HistoryLock lock(home.model->history().directory() / "history.sqlite");
    home.model->history().setRating("H1", 1); // holds the store's queue until the lock goes
    {
        testing::EventLoopWatch watch("counting the history offer behind a locked history");
        QTimer::singleShot(0, [&] {
            page.readHistoryOffer();
            lock.release(); // only once the call has returned
        });
        // Any value ends the wait; whether it is the right one is checked outside the watched
        // block.
        ASSERT_TRUE(testing::spinEventLoopUntil([&] {
            home.main.runUntilIdle();
            return page.historyOffer().has_value();
        }, 20'000));
    }
    // H1, H2 and H3 are counted. The rating that was waiting changes one of them and adds none.
    EXPECT_EQ(page.historyOffer(), 3);
}

// The figures follow the history: clearing everything closes the offer of the dictations it held, and a
// maintenance pass that prunes some of them counts the offer again.
TEST(PrivacyPageOffer, TheOfferFollowsTheHistoryItCounts) {
    testing::testApplication();
    testing::AppModelHarness home;
    const double now = UnixTime::seconds(home.clock.now());
    {
        HistoryStore history(home.support / "History");
        // 40 days of 86'400 seconds are 3'456'000 seconds, which puts this entry beyond the 30
        // days set further down, while the other two are 100 seconds old.
        history.add(entry("OLD", now - 40 * 86'400));
        for (const char* id : {"H1", "H2"}) history.add(entry(id, now - 100));
    }
    home.keychain->write("relay-token-1234", Secrets::service(), "proxy-token");
    TarvishSettings settings;
    settings.provider = ProviderKind::proxy;
    settings.proxyURL = "https://relay.example.com";
    settings.historyDays = std::nullopt; // the start prunes nothing
    settings.save(home.defaults);
    home.start();
    ASSERT_TRUE(home.settle([&] { return home.model->vocabulary().historyOfferedAt().has_value(); }));
    PrivacyTabModel page(*home.model, services(home, onItsOwnThread));
    page.readHistoryOffer();
    // OLD, H1 and H2 are all still there, so the later drop to two can come only from the pruning.
    ASSERT_TRUE(home.settle([&] { return page.historyOffer() == 3; }));
    // A pass asked for while the launch's own still runs is dropped, and that one prunes nothing.
    ASSERT_TRUE(home.settle([&] { return !home.model->maintaining(); }));

    home.edit([](TarvishSettings& s) { s.historyDays = 30; });
    // The page is not asked to read the offer again. It has to notice the pass by itself and go
    // from three to two once OLD is pruned.
    home.model->maintainStorage("hourly", false);
    EXPECT_TRUE(home.settle([&] { return page.historyOffer() == 2; })) << "offer: " << page.historyOffer().value_or(-1);

    page.clearAllHistory();
    // Clearing leaves no offer at all, which is different from an offer of zero dictations.
    EXPECT_TRUE(home.settle([&] { return !page.historyOffer().has_value(); }))
        << "offer: " << page.historyOffer().value_or(-1);
}

TEST(StorageUsageRow, CleanNowNotesCountRecordingsAndMentionCompactionOnlyWhenItRan) {
    struct Case {
        HistoryMaintenanceReport report;
        std::string note;
    };
    // In the first case one expired recording and three orphaned files add up to four recordings,
    // and 1'500'000 bytes are shown as 1.5 MB, with a million bytes to the MB. Cleared references
    // to missing recordings do not count as cleaning, so four of them still give the note that
    // there was nothing to clean.
    for (const Case& c : std::vector<Case>{
             {{.entriesDeleted = 2, .audioDeleted = 1, .orphanFilesDeleted = 3, .bytesFreed = 1'500'000},
              "已删除 2 条过期历史、4 个录音，释放 1.5 MB"},
             {{.missingAudioCleared = 4, .vacuumed = true}, "没有需要清理的内容，已压缩数据库"},
             {{.vacuumed = true}, "没有需要清理的内容，已压缩数据库"},
             {{.missingAudioCleared = 1, .vacuumed = false}, "没有需要清理的内容"},
         })
        EXPECT_EQ(StorageUsageRowModel::note(c.report), c.note);
}

TEST_F(PrivacyPage, CleanNowRunsOneForcedPassAndShowsItsNote) {
    StorageUsageRowModel row(*home.model);
    EXPECT_FALSE(row.figures()) << "nothing measured yet";
    row.cleanNow();
    // The call returns with the pass still under way, and the title shows that until it ends.
    EXPECT_TRUE(row.cleaning());
    EXPECT_EQ(row.cleanTitle(), "清理中…");
    ASSERT_TRUE(home.settle([&] { return !row.cleaning(); }));
    ASSERT_TRUE(row.note());
    EXPECT_EQ(row.cleanTitle(), "立即清理");
    // The figures are waited for separately, as they may arrive later than the note.
    ASSERT_TRUE(home.settle([&] { return row.figures().has_value(); }));
    EXPECT_EQ(row.figures()->size(), 3u);
}

TEST(PrivacyPageBackup, TheProposedNameCarriesTheUTCDate) {
    // 2025-03-07 23:30 UTC is already the 8th east of Greenwich.
    EXPECT_EQ(PrivacyTabModel::backupFileName(UnixTime::date(1'741'390'200)), "Corvane数据 2025-03-07.corvanebackup");
}

TEST(PrivacyPageBackup, AnExportImportsIntoASecondHomeAndARepeatAddsNothing) {
    testing::TemporaryFolder carried;
    const fs::path file = carried / "Corvane数据.corvanebackup";
    // Hides the function of the same name inside this test and runs each task on a thread of its
    // own.
    auto services = [](testing::AppModelHarness& home) {
        return PrivacyTabModel::Services{home.main, [](Task task) { std::thread(std::move(task)).detach(); },
                                         [] { return std::vector<RunningApplication>{}; },
                                         [](const std::string&) { return std::optional<std::string>(); }, "self"};
    };
    {
        // The first home lives only in this block, so the backup file is all that reaches the
        // second one.
        testing::AppModelHarness first;
        first.start();
        // Recent enough for the default retention of 30 days.
        const double now = UnixTime::seconds(std::chrono::system_clock::now());
        first.model->history().add(entry("A1", now - 100));
        first.model->history().add(entry("B2", now - 50));
        first.model->corrections().add("teh", "the");
        first.edit([](TarvishSettings& s) {
            s.dictionary = {"Kubernetes", "Corvane"};
            s.contextExcluded = {"org.keepassxc.KeePassXC"};
        });
        PrivacyTabModel page(*first.model, services(first));
        page.exportTo(file);
        // While a backup runs, busy holds the text to show, and it is empty otherwise. The note
        // afterwards names the file without its folder.
        EXPECT_EQ(page.busy(), "正在导出…");
        ASSERT_TRUE(first.settle([&] { return !page.busy(); }));
        EXPECT_EQ(page.migrationNote(), "已导出到 Corvane数据.corvanebackup");
    }
    testing::AppModelHarness second;
    second.start();
    // Differs from a term in the backup only in its capital letter, to see that the import treats
    // the two as one.
    second.edit([](TarvishSettings& s) { s.dictionary = {"corvane"}; });
    PrivacyTabModel page(*second.model, services(second));
    page.importFrom(file);
    ASSERT_TRUE(second.settle([&] { return !page.busy(); }));
    // Both entries are new, but only "Kubernetes" counts as a new term: the other one is already
    // there in small letters, and the spelling of this home stays.
    EXPECT_EQ(page.migrationNote(), "已导入：2 条历史、1 个新词条、1 条习惯");
    EXPECT_EQ(second.model->settings().dictionary, (std::vector<std::string>{"corvane", "Kubernetes"}));
    EXPECT_EQ(second.model->settings().contextExcluded, std::vector<std::string>{"org.keepassxc.KeePassXC"});
    ASSERT_TRUE(second.model->lastResult());
    // B2 was made 50 seconds after A1, so the newest imported entry becomes the last result.
    EXPECT_EQ(second.model->lastResult()->id, "B2");

    page.importFrom(file);
    ASSERT_TRUE(second.settle([&] { return !page.busy(); }));
    // The entries and terms are recognised and add nothing, while the note still gives the one
    // habit that the backup holds.
    EXPECT_EQ(page.migrationNote(), "已导入：0 条历史、0 个新词条、1 条习惯");
    EXPECT_EQ(second.model->history().recent(10).size(), 2u);
}

// The user changes a setting and learning adds a term while the archive is read: both stay, and only
// what the archive holds is merged in.
TEST(PrivacyPageBackup, AnImportMergesIntoTheSettingsAsTheyAreWhenItFinishes) {
    testing::AppModelHarness home;
    home.start();
    // Tasks are only collected here, so the import stands still until the test runs the task
    // itself. That opens a gap in which settings can change.
    std::deque<Task> reading;
    PrivacyTabModel page(*home.model, {home.main, [&](Task task) { reading.push_back(std::move(task)); },
                                       [] { return std::vector<RunningApplication>{}; },
                                       [](const std::string&) { return std::optional<std::string>(); }, "self"});
    const fs::path file = home.folder / "backup.corvanebackup";
    // The settings in this archive name neither an appearance nor the days of history, so the
    // import has no value of its own for these two. The three raw strings join into one JSON
    // object.
    BackupArchive::write(file, {BackupArchive::Entry::bytes(BackupArchive::manifest, R"({"format":1})"),
                                BackupArchive::Entry::bytes(BackupArchive::settings,
                                                            R"({"dictionary":["Kubernetes","prometheus"],)"
                                                            R"("contextExcluded":["org.keepassxc.KeePassXC"],)"
                                                            R"("keepAudio":true})")});
    page.importFrom(file);
    ASSERT_EQ(reading.size(), 1u);
    home.edit([](TarvishSettings& s) {
        s.appearance = AppearanceMode::dark;
        s.historyDays = 90;
    });
    // Learned after the import began, and equal to the archive's "prometheus" except for the
    // capital letter.
    home.model->addTerms({"Prometheus"}, TermOrigin::Source::usage, {});
    // Reads the archive on the test's thread. The merge is complete only once busy has ended, so
    // settle still has to follow.
    reading.front()();
    ASSERT_TRUE(home.settle([&] { return !page.busy(); }));
    const TarvishSettings& settings = home.model->settings();
    EXPECT_EQ(settings.appearance, AppearanceMode::dark);
    EXPECT_EQ(settings.historyDays, 90);
    EXPECT_TRUE(settings.keepAudio) << "what the archive holds is taken over";
    // The term learned meanwhile keeps its place and spelling, and of the archive's two terms only
    // "Kubernetes" is added. That is why the note counts one new term.
    EXPECT_EQ(settings.dictionary, (std::vector<std::string>{"Prometheus", "Kubernetes"}));
    EXPECT_EQ(settings.contextExcluded, std::vector<std::string>{"org.keepassxc.KeePassXC"});
    EXPECT_EQ(page.migrationNote(), "已导入：0 条历史、1 个新词条、0 条习惯");
}

// The user leaves the privacy page while an export runs and comes back: the new page shows it running,
// starts nothing beside it and shows its note.
TEST(PrivacyPageBackup, OneBackupRunsAtATimeWhicheverPageStartedIt) {
    testing::AppModelHarness home;
    home.start();
    std::deque<Task> running;
    // Holds the export back, so it is still unfinished when the first page goes away and the
    // second one is built.
    const auto held = [&](Task task) { running.push_back(std::move(task)); };
    const fs::path file = home.folder / "backup.corvanebackup";
    auto left = std::make_unique<PrivacyTabModel>(*home.model, services(home, held));
    left->exportTo(file);
    // The page is destroyed before its task has run, so neither the task nor the record of a
    // running backup may depend on it. The new page can find that record only through what both
    // share, the home.
    left.reset();

    PrivacyTabModel back(*home.model, services(home, held));
    EXPECT_EQ(back.busy(), "正在导出…");
    back.importFrom(file);
    back.exportTo(file);
    // Neither the import nor the export asked for on the new page handed over a task, so only the
    // first export is waiting.
    ASSERT_EQ(running.size(), 1u) << "no second backup beside the first";
    running.front()();
    ASSERT_TRUE(home.settle([&] { return !back.busy(); }));
    // The note tells of the export that the first page began, under the name of its file.
    EXPECT_EQ(back.migrationNote(), "已导出到 backup.corvanebackup");
}

// A dictation is stored while the import waits for another program's lock on the history: the note counts
// only the entries the backup brought.
TEST(PrivacyPageBackup, AnImportCountsOnlyWhatItAdded) {
    testing::TemporaryFolder carried;
    const fs::path file = carried / "backup.corvanebackup";
    {
        testing::AppModelHarness first;
        first.start();
        const double now = UnixTime::seconds(std::chrono::system_clock::now());
        first.model->history().add(entry("A1", now - 100));
        first.model->history().add(entry("B2", now - 50));
        PrivacyTabModel page(*first.model, services(first, onItsOwnThread));
        page.exportTo(file);
        ASSERT_TRUE(first.settle([&] { return !page.busy(); }));
    }
    testing::AppModelHarness home;
    home.start();
    // Kept to be joined, unlike the detached threads elsewhere, so the test knows that the
    // import's task has returned.
    std::thread importing;
    PrivacyTabModel page(*home.model, services(home, [&](Task task) { importing = std::thread(std::move(task)); }));
    {
        // Held until the end of the block, so the import cannot write its entries before the other
        // dictation has been handed to the history.
        testing::HistoryLock lock(home.model->history().directory() / "history.sqlite");
        page.importFrom(file);
        // By now the import has counted what was there and waits for the lock to add its entries.
        std::this_thread::sleep_for(1s);
        // The call has to return while the lock is held, as the lock is let go only after it. The
        // entry is written later, about when the import's own entries are.
        home.model->addToHistory(entry("MEANWHILE", UnixTime::seconds(std::chrono::system_clock::now())), {}, {});
    }
    importing.join();
    ASSERT_TRUE(home.settle([&] { return !page.busy(); }));
    // The history held nothing before and holds three entries afterwards, so the difference in
    // totals would give three. The backup brought two, and that is the number the note has to
    // show.
    EXPECT_EQ(page.migrationNote(), "已导入：2 条历史、0 个新词条、0 条习惯");
    EXPECT_EQ(home.model->history().recent(10).size(), 3u);
}

TEST(PrivacyPageBackup, AnImportSaysWhatItCouldNotTakeOverAndWhatWasNoBackup) {
    testing::AppModelHarness home;
    home.start();
    PrivacyTabModel page(*home.model, {home.main, [](Task task) { std::thread(std::move(task)).detach(); },
                                       [] { return std::vector<RunningApplication>{}; },
                                       [](const std::string&) { return std::optional<std::string>(); }, "self"});
    // A copy to compare with after the damaged import, since the model's own settings could
    // change.
    const TarvishSettings before = home.model->settings();
    const fs::path damaged = home.folder / "damaged.corvanebackup";
    // The manifest and the liked results can be read but the settings cannot. Each part is taken
    // over by itself, so the one habit is imported and the note names the settings and dictionary
    // as the part that failed.
    BackupArchive::write(damaged, {BackupArchive::Entry::bytes(BackupArchive::manifest, R"({"format":1})"),
                                   BackupArchive::Entry::bytes(BackupArchive::liked, R"([{"before":"r","after":"l","date":1}])"),
                                   BackupArchive::Entry::bytes(BackupArchive::settings, "{ damaged")});
    page.importFrom(damaged);
    ASSERT_TRUE(home.settle([&] { return !page.busy(); }));
    EXPECT_EQ(page.migrationNote(), "已导入：0 条历史、0 个新词条、1 条习惯；没能导入：设置和词典");
    // Settings that cannot be parsed leave the old ones exactly as they were, with no defaults put
    // in their place.
    EXPECT_EQ(home.model->settings(), before);

    const fs::path text = home.folder / "notes.txt";
    // The stream is a temporary and closes at the end of the statement, so the text is on disk
    // before the import opens it.
    std::ofstream(text) << "just some notes";
    page.importFrom(text);
    ASSERT_TRUE(home.settle([&] { return !page.busy(); }));
    // A file that is no archive fails as a whole, so the note gives a reason instead of counts. It
    // also replaces the note of the import before it.
    EXPECT_EQ(page.migrationNote(), "导入失败：打包或解包失败");
}

} // namespace
} // namespace tarvish
