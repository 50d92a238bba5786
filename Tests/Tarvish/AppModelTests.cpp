// The application model on a manual GUI thread and a virtual clock: start-up in a private home, what a
// settings change sets in motion, storage maintenance, the small services, and vocabulary learning with
// a language-model stand-in.
#include "AppModelHarness.h"
#include "HistoryLock.h"
#include "Tarvish/Dictation/AppDictationModel.h"
#include "Support/FakeAudioHardware.h"
#include "Support/LogTail.h"
#include "Support/ScriptedHTTPSession.h"
#include "TarvishCore/Engine/EngineOptions.h"
#include "TarvishCore/Platform/LoginItem.h"
#include "TarvishCore/Rewrite/Rewriter.h"
#include "TarvishCore/Storage/CorrectionMemory.h"
#include "TarvishCore/Support/Files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <thread>

namespace tarvish {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::AppModelHarness;
using testing::LogTail;

// Masking with perms::all leaves only the read, write and execute bits, so a set-gid or sticky bit
// does not disturb the comparison with owner_all. A missing path has unknown permissions, which
// mask to 0777 and so never pass for a private folder.
fs::perms mode(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

// Text and raw text are the same here, and fields not named keep their defaults. Two items made at
// one moment with the default text therefore differ only by id, which some tests below rely on.
HistoryItem item(const std::string& id, std::chrono::system_clock::time_point created, std::string text = "你好") {
    HistoryItem entry;
    entry.id = id;
    entry.createdAt = created;
    entry.text = text;
    entry.rawText = text;
    entry.outcome = "inserted";
    return entry;
}

// ---- start-up

TEST(AppStartUp, MakesPrivateFoldersReadsTheNewestHistoryAndStartsNoHelper) {
    AppModelHarness home;
    {
        // The store lives in a scope of its own so that it is closed again before the model opens
        // the same folder.
        HistoryStore history(home.support / "History");
        // 40 days is past the default limit of 30, one hour is well within it: the pair shows both
        // the pruning and which entry becomes the last result.
        history.add(item("OLD", home.clock.now() - std::chrono::hours(24 * 40)));
        history.add(item("NEW", home.clock.now() - 1h));
    }
    AppModel& model = home.start();

    EXPECT_EQ(mode(home.support), fs::perms::owner_all);
    EXPECT_EQ(mode(home.support / "History"), fs::perms::owner_all);
    ASSERT_TRUE(home.settle([&] { return model.lastResult().has_value(); })) << "read off the GUI thread";
    EXPECT_EQ(model.lastResult()->id, "NEW");
    // The limit of 10 is above the two entries stored, so a count of one means OLD is gone, not
    // that it was cut off.
    EXPECT_EQ(model.history().recent(10).size(), 1u); // pruned by the default 30 days
    EXPECT_FALSE(model.historyFallback());
    EXPECT_EQ(model.engineState(), EngineState::notLoaded());
    EXPECT_EQ(model.whisperState(), EngineState::notLoaded());
    EXPECT_FALSE(model.engines().isRunning());
    // Start-up tells the phone service once, with false, because the default microphone is not the
    // phone.
    EXPECT_EQ(home.phone->updates, std::vector<bool>{false});
}

TEST(AppStartUp, TheChosenPhoneMakesThePhoneServiceListen) {
    AppModelHarness home;
    TarvishSettings settings;
    settings.microphoneUID = TarvishSettings::phoneMicrophoneUID;
    settings.historyDays = std::nullopt;
    // The settings have to be in the defaults before start(), since that is when the model reads
    // them and decides whether the phone listens.
    settings.save(home.defaults);
    {
        HistoryStore history(home.support / "History");
        // 4,000 days is about eleven years, far past the default limit, so the entry can survive
        // the launch only if an empty historyDays really means no limit.
        history.add(item("ANCIENT", home.clock.now() - std::chrono::hours(24 * 4000)));
    }
    AppModel& model = home.start();
    EXPECT_EQ(home.phone->updates, std::vector<bool>{true});
    ASSERT_TRUE(home.settle([&] { return model.lastResult().has_value(); }));
    EXPECT_EQ(model.lastResult()->id, "ANCIENT"); // no limit: nothing pruned
}

TEST(AppStartUp, AHistoryFolderThatCannotHoldTheDatabaseFallsBackToAPrivateFolder) {
    AppModelHarness home;
    fs::create_directories(home.support);
    // A plain file under the folder's name keeps the folder from being created. The support folder
    // is made by hand first, because an ofstream creates no parent folders.
    std::ofstream(home.support / "History") << "not a folder";
    // The tail has to exist before start(), as the line looked for below is logged during
    // start-up.
    LogTail log;
    AppModel& model = home.start();

    ASSERT_TRUE(model.historyFallback());
    const fs::path fallback = *model.historyFallback();
    // The fallback is a folder of its own directly under the runtime folder, not the runtime
    // folder itself, and it gets the same owner-only mode as the regular one.
    EXPECT_EQ(fallback.parent_path(), home.runtime);
    EXPECT_EQ(mode(fallback), fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(fallback / "history.sqlite"));
    EXPECT_FALSE(model.lastResult());
    EXPECT_TRUE(log.contains("history: kept in " + fallback.string() + " until the next start"));

    // A second model does not reuse the first one's folder.
    model.history().add(item("ONE", home.clock.now()));
    AppModelHarness other;
    fs::create_directories(other.support);
    std::ofstream(other.support / "History") << "";
    // Both homes share one runtime root, set before the second start, while the first model is
    // still alive. Only then does the inequality below show that each model makes a fresh folder
    // rather than both having separate roots anyway.
    other.runtime = home.runtime;
    other.start();
    EXPECT_NE(*other.model->historyFallback(), fallback);
}

TEST(AppStartUp, WithoutAnyHistoryFolderStartUpEndsInOrder) {
    AppModelHarness home;
    fs::create_directories(home.support);
    // The regular place is blocked by a file and the fallback root below does not exist, so both
    // ways to a history fail. The error has to come out of start() as an exception, after which
    // the harness is torn down without a started model.
    std::ofstream(home.support / "History") << "";
    EXPECT_THROW(home.start([&](AppModel::Environment& environment) {
        environment.privateTemporaryRoot = home.folder / "nowhere";
    }),
                 std::runtime_error);
}

// Another program holding the database's write lock makes the store's writes fail at once.
TEST(AppStartUp, AHistoryWriteThatFailsIsShownOnTheModel) {
    AppModelHarness home;
    AppModel& model = home.start();
    EXPECT_FALSE(model.historyWriteFailure());
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((home.support / "History" / "history.sqlite").c_str(), &other), SQLITE_OK);
    // The timeout belongs to this second connection only: it lets BEGIN EXCLUSIVE wait up to 5
    // seconds for a reader to finish instead of failing the test.
    sqlite3_busy_timeout(other, 5000); // the start's own read of the history may hold it a moment
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    // The write goes straight to the store, not through the model's own addToHistory, so the
    // failure has to reach the model by the store reporting it.
    model.history().add(item("LOST", home.clock.now()));
    // The lock may go before the check: the write has already failed, and the failure stays on the
    // model until a later write succeeds.
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    EXPECT_TRUE(home.settle([&] { return model.historyWriteFailure().has_value(); }));
    // "locked" comes from SQLite's own message, "database is locked", so the model passes on the
    // cause and not just the fact of a failure.
    EXPECT_NE(model.historyWriteFailure().value_or("").find("locked"), std::string::npos);
}

// The dictation is the last result all the same, and says it was not stored.
TEST(AppStartUp, ADictationTheHistoryCouldNotStoreIsTheLastResultMarkedUnsaved) {
    AppModelHarness home;
    AppModel& model = home.start();
    AppDictationModel dictation(model);
    testing::HistoryLock lock(home.support / "History" / "history.sqlite");
    const HistoryItem lost = item("LOST", home.clock.now());
    std::vector<bool> answers;
    // The answer arrives later on the GUI thread, which runs only inside settle(). That leaves
    // room for the two checks below to look at the state between the call and its answer.
    dictation.addHistory(lost, {}, [&](HistoryWrite answer) { answers.push_back(answer.stored); });
    EXPECT_EQ(model.lastResult(), lost) << "the last result at once";
    EXPECT_TRUE(model.lastResultStored()) << "until the history answers";
    ASSERT_TRUE(home.settle([&] { return answers.size() == 1; }));
    // Released only after the answer is in; any earlier and the write might still succeed.
    lock.release();
    EXPECT_FALSE(answers[0]);
    EXPECT_EQ(model.lastResult(), lost);
    EXPECT_FALSE(model.lastResultStored());
    EXPECT_TRUE(model.historyWriteFailure());

    // A successful write undoes both marks: the new item counts as stored, and the failure shown
    // on the model is cleared.
    const HistoryItem kept = item("KEPT", home.clock.now());
    dictation.addHistory(kept, {}, [&](HistoryWrite answer) { answers.push_back(answer.stored); });
    ASSERT_TRUE(home.settle([&] { return answers.size() == 2; }));
    EXPECT_TRUE(answers[1]);
    EXPECT_EQ(model.lastResult(), kept);
    EXPECT_TRUE(model.lastResultStored());
    EXPECT_FALSE(model.historyWriteFailure()) << "the history stores again";
}

// The home page and the panel read the history when they hear of a new last result: it is stored by then.
TEST(AppStartUp, TheNewestDictationIsInTheHistoryWhenItIsAnnounced) {
    AppModelHarness home;
    AppModel& model = home.start();
    std::vector<std::string> newestHeard;
    QObject::connect(&model, &AppModel::lastResultChanged, [&] {
        // The history is read inside the signal handler, at the very moment of the announcement.
        // Reading it after addToHistory returned would also pass if the signal came before the
        // write.
        const auto newest = model.history().recent(1);
        newestHeard.push_back(newest.empty() ? "" : newest.front().id);
    });
    model.addToHistory(item("NEW", home.clock.now()), {}, {});
    // Exactly one entry means one announcement, made within the call itself, since nothing is
    // settled here. An empty string would mean the signal came ahead of the row.
    EXPECT_EQ(newestHeard, std::vector<std::string>{"NEW"});
}

// An earlier dictation written again, once the disk has room, is stored without taking the place of
// the newer last result.
TEST(AppStartUp, AnEarlierDictationWrittenAgainLeavesTheNewerLastResult) {
    AppModelHarness home;
    AppModel& model = home.start();
    model.addToHistory(item("NEWER", home.clock.now()), {}, {});
    // Added second but created a minute earlier, so the choice of the last result has to follow
    // createdAt and not the order of the calls. Both entries are in the history all the same.
    model.addToHistory(item("EARLIER", home.clock.now() - 1min), {}, {});
    EXPECT_EQ(model.lastResult()->id, "NEWER");
    EXPECT_EQ(model.history().recent(10).size(), 2u);
}

// A failure answered after a newer dictation became the last result leaves the newer one alone.
TEST(AppStartUp, ALateHistoryFailureLeavesANewerLastResultAlone) {
    AppModelHarness home;
    AppModel& model = home.start();
    AppDictationModel dictation(model);
    testing::HistoryLock lock(home.support / "History" / "history.sqlite");
    std::vector<bool> answers;
    dictation.addHistory(item("LOST", home.clock.now()), {}, [&](HistoryWrite answer) { answers.push_back(answer.stored); });
    // Nothing moves the virtual clock between the two items, so they share createdAt and text and
    // differ only by id. Matching the late failure to the last result by time would mark the wrong
    // one as unsaved.
    const HistoryItem newer = item("NEWER", home.clock.now());
    // Set before settle() runs the GUI thread, so LOST's answer is certain to find NEWER in place.
    model.setLastResult(newer);
    ASSERT_TRUE(home.settle([&] { return answers.size() == 1; }));
    lock.release();
    EXPECT_FALSE(answers[0]);
    EXPECT_EQ(model.lastResult(), newer);
    EXPECT_TRUE(model.lastResultStored());
}

// A monitor is an input that carries what an output plays, so it proves no access to a microphone.
// The three steps are no input at all, a monitor alone, and a monitor beside a real microphone;
// only the last one authorises.
TEST(AppStartUp, TheMicrophoneIsAuthorisedOnlyWhenAnInputIsNoMonitorOfAnOutput) {
    auto input = [](std::string uid, bool monitor) {
        AudioDeviceRecord record;
        record.id = monitor ? 2 : 1;
        record.uid = uid;
        record.name = uid;
        record.channels = 2;
        record.monitor = monitor;
        return record;
    };
    testing::FakeAudioHardware audio;
    EXPECT_EQ(microphonePermission(audio), Permissions::Microphone::denied);
    audio.setDevices(AudioDirection::input, {input("speaker.monitor", true)});
    EXPECT_EQ(microphonePermission(audio), Permissions::Microphone::denied);
    audio.setDevices(AudioDirection::input, {input("speaker.monitor", true), input("microphone", false)});
    EXPECT_EQ(microphonePermission(audio), Permissions::Microphone::authorized);
}

// ---- settings changes

// The stored keys are read on a thread of the model's own; a keychain that never answers must neither
// outlive the model nor hold up its end: the model stops the reading and waits for it.
TEST(AppStartUp, AModelGoneWhileItsKeysAreStillReadStopsTheReadingAndWaitsForIt) {
    AppModelHarness home;
    // Atomic because the key-reading thread writes them while the test thread reads them. The
    // lambda holds references to these locals, so that thread has to be finished before the test
    // returns.
    std::atomic<bool> reading = false, stopped = false;
    home.start([&](AppModel::Environment& environment) {
        environment.loadSecrets = [&] {
            // Tells the test that the reading has begun; without it the model could be reset
            // before the thread ever entered the call, and the wait would go untested.
            reading = true;
            // A keychain call waiting for a service that does not answer, until its stop.
            const std::stop_token stop = Keychain::StopScope::current();
            while (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
            // Reached only once a stop was requested through the scope's token, so a true value
            // proves both that the model asked for the stop and that the loop saw it.
            stopped = true;
        };
    });
    while (!reading) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Destroying the model has to request the stop and then join the thread. Without the request
    // this line would hang; without the join, stopped could still be false on the next line.
    home.model.reset();
    EXPECT_TRUE(stopped) << "the reading ended before the model was gone";
    home.main.runUntilIdle(); // what the reading posted finds no model
}

TEST(AppSettings, AnEqualValueSavesNothingAndAChangedOneIsSaved) {
    AppModelHarness home;
    AppModel& model = home.start();
    int changes = 0;
    QObject::connect(&model, &AppModel::settingsChanged, [&] { ++changes; });
    model.setSettings(model.settings());
    EXPECT_EQ(changes, 0);
    // The key is absent altogether, because the settings in use are defaults that were never
    // saved. Setting an equal value must not write them out.
    EXPECT_FALSE(home.defaults.object(TarvishSettings::key));

    // The launch's own storage pass is waited out first, so that the pending count at the end
    // shows only what the edit has set in motion.
    ASSERT_TRUE(home.settle([&] { return model.storage().has_value() && !model.maintaining(); }));
    home.edit([](TarvishSettings& s) { s.keepAudio = true; });
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(TarvishSettings::load(home.defaults).keepAudio);
    EXPECT_EQ(home.main.pending(), 0u); // keepAudio is no retention change: no pass
}

TEST(AppSettings, EachReactionFollowsItsField) {
    // One row of the table: the change made to the settings, and the check of what followed. Each
    // row runs in a fresh home, so no reaction carries over into the next.
    struct Case {
        const char* name;
        std::function<void(TarvishSettings&)> change;
        std::function<void(AppModelHarness&)> check;
    };
    // The phone's expected lists begin with the false sent at start-up. The second value is the
    // reaction to the edit: true for the phone, and again false for another microphone, which
    // shows that each change of microphone is passed on.
    const std::vector<Case> cases{
        {"showInDock calls the dock hook", [](TarvishSettings& s) { s.showInDock = true; },
         [](AppModelHarness& h) { EXPECT_EQ(h.appearances.size(), 0u); }},
        {"appearance is applied", [](TarvishSettings& s) { s.appearance = AppearanceMode::dark; },
         [](AppModelHarness& h) { EXPECT_EQ(h.appearances, std::vector<AppearanceMode>{AppearanceMode::dark}); }},
        {"the phone is chosen", [](TarvishSettings& s) { s.microphoneUID = TarvishSettings::phoneMicrophoneUID; },
         [](AppModelHarness& h) { EXPECT_EQ(h.phone->updates, (std::vector<bool>{false, true})); }},
        {"another microphone", [](TarvishSettings& s) { s.microphoneUID = "usb-mic"; },
         [](AppModelHarness& h) { EXPECT_EQ(h.phone->updates, (std::vector<bool>{false, false})); }},
        {"retention starts a pass", [](TarvishSettings& s) { s.audioCapMB = 20; },
         [](AppModelHarness& h) {
             // The pass is started by work posted to the GUI thread, so that work is run before
             // asking whether the pass has ended. Otherwise the wait could be satisfied by the
             // state from before it began.
             h.main.runUntilIdle();
             EXPECT_TRUE(h.settle([&] { return !h.model->maintaining() && h.model->storage().has_value(); }));
         }},
        {"learning off drops the queue", [](TarvishSettings& s) { s.learnFromEdits = false; },
         [](AppModelHarness& h) { EXPECT_EQ(h.model->vocabulary().pendingCount(), 0u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppModelHarness home;
        AppModel& model = home.start();
        int dockCalls = 0;
        // Hooked in after start(), so that only calls caused by the edit are counted.
        model.onDockPolicyChange = [&] { ++dockCalls; };
        // Gives the learning case something to drop; with an empty queue its check would pass
        // without any reaction.
        model.vocabulary().enqueue("A", "queued text", std::nullopt, home.clock.now());
        home.edit(c.change);
        c.check(home);
        // The row's name decides the expected count: one call for the row starting with
        // "showInDock", none for the others. Renaming that row changes what is expected of it.
        EXPECT_EQ(dockCalls, std::string(c.name).starts_with("showInDock") ? 1 : 0);
    }
}

TEST(AppSettings, DictionaryChangesForgetRemovedTermsAndGoToThePhoneUnlessTheyCameFromIt) {
    AppModelHarness home;
    AppModel& model = home.start();
    // A connected name is what makes the dictionary go out. With it, each of the two edits below
    // sends once, which gives the count of 2.
    home.phone->connectedName = "Pixel";
    home.edit([](TarvishSettings& s) { s.dictionary = {"Foo", "Kubernetes"}; });
    model.vocabulary().record("kubernetes", TermOrigin::Source::manual, {}, home.clock.now());
    model.vocabulary().record("foo", TermOrigin::Source::manual, {}, home.clock.now());
    // Taken after the set-up, so the checks below count only the changes that follow: one for the
    // removal, one for the phone's term.
    const qint64 tick = model.vocabularyTick();

    // "foo" stays in another case: nothing is forgotten of it; Kubernetes left.
    home.edit([](TarvishSettings& s) { s.dictionary = {"foo"}; });
    // Terms are compared without regard to case: going from "Foo" to "foo" is no removal, so its
    // origin stays.
    EXPECT_TRUE(model.vocabulary().origin("foo"));
    EXPECT_FALSE(model.vocabulary().origin("kubernetes"));
    EXPECT_EQ(model.vocabularyTick(), tick + 1);
    EXPECT_EQ(home.phone->sent.size(), 2u);
    const auto stored = DictionarySync::load(home.support / "dictionary-sync.json");
    // The removed term keeps an entry, marked as not present, under its lower-case key. A removal
    // has to be recorded like this to reach the other side; a missing entry would say nothing
    // about it.
    EXPECT_FALSE(stored.entries.at("kubernetes").isPresent());

    // What the phone sent is applied without an echo back.
    DictionarySync phoneSide;
    phoneSide.noteChange({}, {"Grafana"}, 4'000'000'000.0);
    // A second DictionarySync plays the phone and builds the payload, so the model is given the
    // real format and not text written by hand.
    const std::string payload = phoneSide.payload({"Grafana"});
    home.phone->receive(payload);
    EXPECT_EQ(model.settings().dictionary, (std::vector<std::string>{"foo", "Grafana"}));
    // Still the two sends from the edits. Sending back what has just arrived would have the two
    // sides answer each other.
    EXPECT_EQ(home.phone->sent.size(), 2u);
    EXPECT_EQ(model.vocabularyTick(), tick + 2);
    // The flag that marks a remote change has to be down again afterwards, or the next local edit
    // would be taken for one from the phone.
    EXPECT_FALSE(model.applyingRemoteDictionary());

    // The same payload again changes nothing but still saves the state.
    fs::remove(home.support / "dictionary-sync.json");
    home.phone->receive(payload);
    EXPECT_EQ(model.settings().dictionary.size(), 2u);
    // The file was deleted just before, so its presence can only come from handling the repeated
    // payload.
    EXPECT_TRUE(fs::exists(home.support / "dictionary-sync.json"));
}

TEST(AppSettings, WithoutAConnectedPhoneTheChangeIsRecordedButNotSent) {
    AppModelHarness home;
    home.start();
    home.edit([](TarvishSettings& s) { s.dictionary = {"Zig"}; });
    EXPECT_TRUE(home.phone->sent.empty());
    // The sync state is written even with nobody to send to, so the term can still go out when a
    // phone connects.
    EXPECT_TRUE(DictionarySync::load(home.support / "dictionary-sync.json").entries.contains("zig"));

    // A phone that becomes ready gets the dictionary.
    home.phone->becomeReady("Pixel");
    EXPECT_EQ(home.phone->sent.size(), 1u);
}

// ---- storage maintenance

TEST(AppStorage, AForcedPassAskedForDuringAnotherRunsRightAfterIt) {
    AppModelHarness home;
    AppModel& model = home.start();
    // The launch starts a pass of its own. Were it still running, the hourly request below would
    // not be the one that starts a pass.
    ASSERT_TRUE(home.settle([&] { return model.storage().has_value() && !model.maintaining(); }));

    std::vector<std::string> answers;
    // Notes who was answered, in order, and whether a report came with it; an empty report means
    // that no pass was run for that request.
    auto record = [&](const std::string& name) {
        return [&answers, name](std::optional<AppModel::MaintenanceReport> report) {
            answers.push_back(name + (report ? ":report" : ":none"));
        };
    };
    model.maintainStorage("hourly", false, record("hourly"));
    model.maintainStorage("wake", false, record("wake"));
    model.maintainStorage("clear all", true, record("clear all"));
    EXPECT_TRUE(home.settle([&] { return answers.size() == 3; }));
    // The hourly pass starts and is still running when the others ask. The wake is not forced, so
    // it is turned away at once and answers first. The forced clear all is kept and runs after the
    // hourly one, hence the order wake, hourly, clear all.
    EXPECT_EQ(answers, (std::vector<std::string>{"wake:none", "hourly:report", "clear all:report"}));
    EXPECT_FALSE(model.maintaining());
}

TEST(AppStorage, APassThatDeletesTheWholeHistoryLogsAndClearsTheLastResult) {
    AppModelHarness home;
    {
        HistoryStore history(home.support / "History");
        // Five days is inside the default 30, so the launch's pass keeps the entry, and outside
        // the one day set below, so the pass after the edit removes it.
        history.add(item("LAST", home.clock.now() - std::chrono::hours(24 * 5)));
    }
    AppModel& model = home.start();
    // The newest entry is read off the GUI thread, beside the launch's pass.
    ASSERT_TRUE(home.settle([&] { return model.storage().has_value() && !model.maintaining() && model.lastResult(); }));

    // Opened after the launch's pass, so that pass's line is not among those searched.
    LogTail log;
    home.edit([](TarvishSettings& s) { s.historyDays = 1; });
    ASSERT_TRUE(home.settle([&] { return !model.lastResult(); }));
    ASSERT_TRUE(home.settle([&] { return !model.maintaining(); }));
    const auto messages = log.messages();
    // Only the beginning of the line is compared, so an addition at the end, such as the
    // "vacuumed" of a compacting pass, does not matter here.
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& line) {
        return line.starts_with("storage (settings): 1 entries, 0 recordings, 0 orphan files removed, "
                                "0 missing refs cleared, 0 MB freed");
    }));

    // A forced pass compacts and says so; a wake starts one of its own.
    std::optional<AppModel::MaintenanceReport> manual;
    model.maintainStorage("manual", true, [&](auto report) { manual = report; });
    ASSERT_TRUE(home.settle([&] { return manual.has_value(); }));
    // The forced pass compacts even though it finds nothing to delete, as the zeros in its log
    // line show.
    EXPECT_TRUE(manual->vacuumed);
    EXPECT_TRUE(log.contains("storage (manual): 0 entries, 0 recordings, 0 orphan files removed, 0 missing refs "
                            "cleared, 0 MB freed, vacuumed"));
    home.wake->wake();
    // The pass begins within the wake call itself: nothing has been settled between the two lines.
    EXPECT_TRUE(model.maintaining());
    EXPECT_TRUE(home.settle([&] { return !model.maintaining(); }));
}

// ---- services

TEST(AppServices, NamesOptionsAndTheNetworkState) {
    AppModelHarness home;
    AppModel& model = home.start();
    EXPECT_TRUE(model.rewriteConfigured()); // offline needs no key
    EXPECT_EQ(model.cleanupServiceName(), "Claude");
    home.edit([](TarvishSettings& s) {
        s.provider = ProviderKind::openAICompatible;
        s.llmVendor = LLMVendor::custom;
        s.llmBaseURL = "https://llm.example.org/v1";
    });
    EXPECT_EQ(model.cleanupServiceName(), "llm.example.org");
    EXPECT_FALSE(model.rewriteConfigured()); // no key stored
    home.edit([](TarvishSettings& s) { s.llmBaseURL = ""; });
    EXPECT_EQ(model.cleanupServiceName(), title(LLMVendor::custom));

    model.corrections().add("cube", "kube");
    EXPECT_TRUE(model.engineOptions().corrections);
    home.edit([](TarvishSettings& s) { s.learnFromEdits = false; });
    // The learned corrections reach the engine only while learning from edits is on.
    EXPECT_FALSE(model.engineOptions().corrections);

    LogTail log;
    home.network->report(true); // the same state: nothing
    home.network->report(false);
    EXPECT_FALSE(model.isOnline());
    EXPECT_TRUE(log.contains("network offline"));
    // Reporting the state the model already had logs nothing; only the change to offline does.
    EXPECT_FALSE(log.contains("network online"));
}

TEST(AppServices, LaunchAtLoginWritesAndRemovesTheAutostartEntry) {
    AppModelHarness home;
    AppModel& model = home.start();
    const fs::path entry = home.folder / "config/autostart/app.corvane.Corvane.desktop";
    EXPECT_FALSE(model.launchAtLogin());
    model.setLaunchAtLogin(true);
    EXPECT_TRUE(model.launchAtLogin());
    // The path stands in double quotes, so a folder name with a space in it would still be read as
    // one argument.
    EXPECT_NE(Files::read(entry).value_or("").find("Exec=\"/opt/corvane/bin/Corvane\"\n"), std::string::npos);
    model.setLaunchAtLogin(false);
    EXPECT_FALSE(fs::exists(entry));

    // A folder that cannot be made is logged, not thrown.
    std::ofstream(home.folder / "config/autostart-blocker") << "";
    auto blocked = autostartLoginItem(home.folder / "config/autostart-blocker/autostart", "/bin/true");
    // A plain file stands where a parent folder is needed, so enabling throws. The login item is
    // called directly here, not through the model.
    EXPECT_THROW(blocked->setEnabled(true), std::exception);
}

// ---- vocabulary learning

std::string messagesReply(const std::string& text) {
    // Shaped like a reply of the Messages API: a list of content blocks, here one of text, and the
    // token usage. json::array makes the outer list explicit, because nlohmann reads a brace list
    // of pairs that start with a string as an object.
    return nlohmann::json{{"content", nlohmann::json::array({{{"type", "text"}, {"text", text}}})},
                          {"usage", {{"input_tokens", 10}, {"output_tokens", 3}}}}
        .dump();
}

// An extraction reply naming `term` for each of the first five texts.
std::string everyText(const std::string& term) {
    nlohmann::json reply;
    // The keys are the texts' numbers as strings, counted from 1: "Kubernetes" gives
    // {"1":["Kubernetes"], ... "5":["Kubernetes"]}. Five is the size of the batch that starts a
    // run below.
    for (int number = 1; number <= 5; ++number) reply[std::to_string(number)] = {term};
    return reply.dump();
}

// A model home whose clean-up service is a stand-in answering every extraction with `terms`.
struct LearningHome {
    LearningHome() {
        // Token and settings are put in place before start(), which reads them. The members
        // declared below are already initialised when this body runs, so the service is there to
        // be handed over.
        home.keychain->write("relay-token-1234", Secrets::service(), "proxy-token");
        TarvishSettings settings;
        settings.provider = ProviderKind::proxy;
        settings.proxyURL = "https://relay.example.com";
        settings.save(home.defaults);
        home.start([this](AppModel::Environment& environment) { environment.rewriteSession = service; });
        // The token is read on another thread, so learning becomes available only some time after
        // start(). Tests that queue a dictation earlier would find it off.
        EXPECT_TRUE(home.settle([&] { return home.model->learningAvailable(); }));
        home.settle([&] { return !home.model->maintaining() && home.model->storage(); });
    }
    AppModel& model() { return *home.model; }

    AppModelHarness home;
    // Read anew at every request, so a test can change the answer or the status between runs
    // without replacing the session.
    std::string answer = everyText("Kubernetes");
    int status = 200;
    std::shared_ptr<testing::ScriptedHTTPSession> service =
        std::make_shared<testing::ScriptedHTTPSession>([this](const HTTPRequest&) {
            if (status != 200) return HTTPResponse{status, R"({"error":{"message":"down"}})"};
            return HTTPResponse{200, messagesReply(answer)};
        });
};

TEST(AppVocabulary, QueuedDictationsAreHarvestedWhenDueAndLearnedTermsJoinTheDictionary) {
    LearningHome learning;
    AppModel& model = learning.model();
    const std::string passwordManager = *TarvishSettings::neverReadContext().begin();
    // Text from an app on the never-read list is dropped before it is queued, so it can never be
    // sent to the service.
    model.queueForLearning("P", "secret Kubernetes text", std::nullopt, passwordManager);
    EXPECT_EQ(model.vocabulary().pendingCount(), 0u);

    // Four young dictations are not due; a re-check is set once. (Sightings at one moment count once.)
    for (int index = 0; index < 4; ++index) {
        model.queueForLearning("D" + std::to_string(index), "deploy Kubernetes today", std::nullopt, std::nullopt);
        // The clock moves on after each dictation because sightings at one and the same moment
        // count once; without this the term would not gather enough of them.
        learning.home.clock.advance(60s);
    }
    EXPECT_FALSE(model.harvesting());
    EXPECT_TRUE(model.harvestCheckScheduled());
    EXPECT_TRUE(learning.service->requests().empty());

    // The fifth starts a run; three sightings on the harvested texts make the term learned.
    model.queueForLearning("D4", "deploy Kubernetes today", std::nullopt, std::nullopt);
    EXPECT_TRUE(model.harvesting());
    ASSERT_TRUE(learning.home.settle([&] { return !model.harvesting(); }));
    EXPECT_EQ(model.settings().dictionary, std::vector<std::string>{"Kubernetes"});
    EXPECT_TRUE(model.vocabulary().origin("kubernetes"));
    EXPECT_EQ(model.vocabulary().pendingCount(), 0u);

    // A single dictation waits for the re-check 1,205 s later, when it is old enough.
    learning.answer = R"({"1": []})";
    model.queueForLearning("L", "a lonely dictation", std::nullopt, std::nullopt);
    // Counted after queueing and before the clock moves, so the increase checked below belongs to
    // the re-check and not to the queueing.
    const auto sent = learning.service->requests().size();
    learning.home.clock.advance(1205s);
    learning.home.main.runUntilIdle();
    ASSERT_TRUE(learning.home.settle([&] { return !model.harvesting(); }));
    EXPECT_GT(learning.service->requests().size(), sent);
    EXPECT_EQ(model.vocabulary().pendingCount(), 0u);
}

TEST(AppVocabulary, AnUnreachableServiceKeepsTheBatchAndAnUnreadableReplyDropsIt) {
    LearningHome learning;
    AppModel& model = learning.model();
    // A refused request counts as the service being unreachable: nothing is known about the texts
    // yet, so all five stay queued for a later try.
    learning.status = 401;
    LogTail log;
    for (int index = 0; index < 5; ++index)
        model.queueForLearning("D" + std::to_string(index), "text number " + std::to_string(index), std::nullopt,
                               std::nullopt);
    ASSERT_TRUE(learning.home.settle([&] { return !model.harvesting(); }));
    EXPECT_EQ(model.vocabulary().pendingCount(), 5u);
    EXPECT_TRUE(log.contains("vocabulary: cleanup service unreachable, 5 dictation(s) kept for later"));

    learning.status = 200;
    // Here the service did answer, only not with JSON. The batch is given up, so that texts it
    // cannot handle do not hold up the queue for good.
    learning.answer = "no json here";
    // No new dictation comes in to start a run, so the test asks for one itself.
    model.harvestIfDue(true);
    ASSERT_TRUE(learning.home.settle([&] { return !model.harvesting(); }));
    EXPECT_EQ(model.vocabulary().pendingCount(), 0u);
    EXPECT_TRUE(log.contains("vocabulary: unreadable reply, skipped 5 dictation(s)"));
}

// The offer as the privacy page reads it: counted off the GUI thread, answered on it.
std::optional<int> historyOffer(AppModelHarness& home) {
    // The outer optional says whether an answer came, the inner one whether there is an offer. An
    // empty offer still fills the outer one, so waiting on has_value() also ends when the answer
    // is "none".
    std::optional<std::optional<int>> answer;
    home.model->readHistoryOffer([&](std::optional<int> offer) { answer = offer; });
    EXPECT_TRUE(home.settle([&] { return answer.has_value(); }));
    return answer.value_or(std::nullopt);
}

TEST(AppVocabulary, TheHistoryOfferIsMadeOnceAndAnsweredOnce) {
    LearningHome learning;
    AppModel& model = learning.model();
    // Learning was available at start-up with an empty history: nothing will ever be offered.
    EXPECT_TRUE(learning.home.settle([&] { return model.vocabulary().harvestedThrough().has_value(); }));
    EXPECT_FALSE(historyOffer(learning.home));

    AppModelHarness home;
    {
        HistoryStore history(home.support / "History");
        for (int index = 0; index < 3; ++index)
            history.add(item("H" + std::to_string(index), home.clock.now() - std::chrono::hours(index + 1),
                             "earlier Kubernetes dictation"));
        HistoryItem secret = item("PW", home.clock.now() - 1h, "kept out");
        // Marked as coming from an app on the never-read list, so it must not be part of the
        // offer: three are counted out of the four stored.
        secret.bundleID = *TarvishSettings::neverReadContext().begin();
        history.add(secret);
    }
    // The same service, switched on only now.
    home.keychain->write("relay-token-1234", Secrets::service(), "proxy-token");
    TarvishSettings settings;
    settings.provider = ProviderKind::proxy;
    settings.proxyURL = "https://relay.example.com";
    // Learning is off at this start. Otherwise the model would settle the question of earlier
    // dictations right at start-up, as the first half of the test shows for an empty history.
    settings.learnFromEdits = false;
    settings.save(home.defaults);
    home.start([&](AppModel::Environment& environment) { environment.rewriteSession = learning.service; });
    AppModel& later = *home.model;
    // Waits until the token is read and the service is ready, so that the missing offer on the
    // next line is due to learning being off and not to a service still being set up.
    home.settle([&] { return later.rewriter().backend().has_value(); });
    EXPECT_FALSE(historyOffer(home));
    home.edit([](TarvishSettings& s) { s.learnFromEdits = true; });
    ASSERT_TRUE(home.settle([&] { return later.vocabulary().historyOfferedAt().has_value(); }));
    EXPECT_EQ(historyOffer(home), 3);

    // The session is shared with the first home, so only requests from this index on belong to the
    // harvest of the history.
    const std::size_t sent = learning.service->requests().size();
    later.answerHistoryOffer(true);
    later.answerHistoryOffer(true); // a second click before the first is read: answered once
    ASSERT_TRUE(home.settle([&] { return later.vocabulary().harvestedThrough().has_value(); }));
    ASSERT_TRUE(home.settle([&] { return !later.harvesting(); }));
    EXPECT_EQ(later.settings().dictionary, std::vector<std::string>{"Kubernetes"});
    // Counts the texts within the request bodies, not the requests, so it does not matter how the
    // texts are split into batches. Three dictations looked at once give 3; had the second click
    // started another harvest, they would give 6.
    std::size_t looked = 0;
    const auto requests = learning.service->requests();
    for (std::size_t index = sent; index < requests.size(); ++index)
        for (auto at = requests[index].body.find("earlier Kubernetes dictation"); at != std::string::npos;
             at = requests[index].body.find("earlier Kubernetes dictation", at + 1))
            ++looked;
    EXPECT_EQ(looked, 3u) << "each earlier dictation is looked at once";
    later.answerHistoryOffer(true); // answered before: nothing
    EXPECT_FALSE(later.harvesting());
    EXPECT_FALSE(historyOffer(home));
}

TEST(AppVocabulary, AddingTermsTrimsAndSkipsWhatTheDictionaryHas) {
    AppModelHarness home;
    AppModel& model = home.start();
    home.edit([](TarvishSettings& s) { s.dictionary = {"Rust"}; });
    // Of the four, "  Kubernetes " is trimmed and added, "kubernetes" repeats the term just added,
    // "rust" matches "Rust" in another case, and " " is empty once trimmed. Only what was really
    // added is returned, in the spelling given.
    EXPECT_EQ(model.addTerms({"  Kubernetes ", "kubernetes", "rust", " "}, TermOrigin::Source::manual, {}),
              std::vector<std::string>{"Kubernetes"});
    EXPECT_EQ(model.settings().dictionary, (std::vector<std::string>{"Rust", "Kubernetes"}));
    EXPECT_EQ(model.vocabulary().origin("kubernetes")->source, TermOrigin::Source::manual);
    const qint64 tick = model.vocabularyTick();
    EXPECT_TRUE(model.addTerms({"  ", ""}, TermOrigin::Source::manual, {}).empty());
    // A call that adds nothing must not move the tick, or whoever watches it would refresh for no
    // reason.
    EXPECT_EQ(model.vocabularyTick(), tick);
}

TEST(AppVocabulary, AHistoryEditIsSavedAndItsTermsLearned) {
    LearningHome learning;
    AppModel& model = learning.model();
    const HistoryItem before = item("E", learning.home.clock.now(), "deploy cube nettis");
    model.history().add(before);
    // The entry is put in both places by hand, since no dictation runs here: the edit has to
    // change the stored row and the last result alike.
    model.setLastResult(before);
    // For an edit the reply is a plain list of terms, not the object with numbered texts that a
    // harvest expects.
    learning.answer = R"(["Kubernetes"])";

    std::optional<std::string> status;
    model.learnFromHistoryEdit(before, "deploy Kubernetes", [&](std::string line) { status = line; });
    // Checked before anything is settled: the edited text is stored within the call and does not
    // wait for the service's answer.
    EXPECT_EQ(model.history().recent(1).front().text, "deploy Kubernetes");
    ASSERT_TRUE(learning.home.settle([&] { return status.has_value() && model.lastResult()->text == "deploy Kubernetes"; }))
        << "the last result follows the edit";
    // The line tells the user that the edit was saved and which term joined the dictionary.
    EXPECT_EQ(*status, "已保存 · 已加入词典：Kubernetes");
    // The evidence kept with the term is the text before and after the edit, joined by an arrow,
    // so it can be shown later where the term came from.
    EXPECT_EQ(model.vocabulary().origin("kubernetes")->evidence,
              std::vector<std::string>{"deploy cube nettis → deploy Kubernetes"});
}

} // namespace
} // namespace tarvish
