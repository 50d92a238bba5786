// The home page's model over a real application model: a seeded history database, the memories, and
// re-cleaning and learning through the text pipeline against a loopback stand-in of the language-model
// service; and the page itself, offscreen, where a row has to outlive a settings change.

#include "AppModelHarness.h"
#include "HistoryLock.h"
#include "Support/EventLoopWatch.h"
#include "Support/LoopbackHTTPSServer.h"
#include "Tarvish/MainWindow/HistoryPlayer.h"
#include "Tarvish/MainWindow/HistoryRow.h"
#include "Tarvish/MainWindow/HomeModel.h"
#include "Tarvish/MainWindow/HomeView.h"
#include "TarvishCore/Platform/HTTPSession.h"
#include "TarvishCore/Platform/SoundOutput.h"
#include "TarvishCore/Rewrite/Rewriter.h"
#include "TarvishCore/Storage/CorrectionMemory.h"
#include "TarvishCore/Storage/HistoryStore.h"
#include "TarvishCore/Storage/Secrets.h"
#include "TarvishCore/Support/Files.h"
#include "TestApplication.h"

#include <QLineEdit>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <thread>

using namespace tarvish;
using namespace tarvish::testing;
using namespace std::chrono_literals;

namespace {

// Wraps a text in the reply shape the rewriter parses: a content array holding one text block,
// plus token counts. The counts are fixed because no test here looks at them. The text itself may
// be JSON, as when a test answers with a list of learned terms.
std::string messagesReply(const std::string& text) {
    return nlohmann::json{{"content", nlohmann::json::array({{{"type", "text"}, {"text", text}}})},
                          {"usage", {{"input_tokens", 10}, {"output_tokens", 3}}}}
        .dump();
}

// An application model whose cleanup service is a loopback stand-in, its history seeded by the test.
struct Home {
    // Credentials and settings have to be stored before start, since the launch reads them. The
    // constructor returns only after the model reports cleanup as configured and its launch
    // storage pass as over, so tests start from a quiet model.
    Home() {
        home.keychain->write("relay-token-1234", Secrets::service(), "proxy-token");
        TarvishSettings settings;
        settings.provider = ProviderKind::proxy;
        settings.proxyURL = service.url();
        settings.save(home.defaults);
        home.start([this](AppModel::Environment& environment) {
            environment.rewriteSession = HTTPSession::make(service.trustingConfiguration(Rewriter::sessionConfiguration()));
        });
        EXPECT_TRUE(home.settle([&] { return model().rewriteConfigured(); }));
        // The launch's storage pass would clear the reference of an entry whose recording a test writes later.
        EXPECT_TRUE(home.settle([&] { return !model().maintaining(); }));
    }
    AppModel& model() { return *home.model; }

    // Writes straight to the store, so no page hears of it: a test has to reload, or trigger a
    // reload, to see the entry. A smaller minutesAgo means a newer entry, which is listed earlier.
    // The returned item is the seeded copy and does not follow later changes in the store.
    HistoryItem add(const std::string& id, const std::string& text, const std::string& raw, int minutesAgo,
                    const std::string& outcome = "ok", std::optional<std::string> audioFile = std::nullopt) {
        HistoryItem item;
        item.id = id;
        item.createdAt = std::chrono::system_clock::now() - std::chrono::minutes(minutesAgo);
        item.text = text;
        item.rawText = raw;
        item.outcome = outcome;
        item.latencySeconds = 0.8;
        item.audioFile = std::move(audioFile);
        model().history().add(item);
        return item;
    }
    // Runs the reads and re-cleans at once, in order; their results arrive on the test's main thread.
    std::unique_ptr<HomeModel> page() {
        // With the inline executor a read is done before reload() returns, but its result is still
        // posted to home.main. Callers therefore have to settle before they look at items().
        return std::make_unique<HomeModel>(model(), home.main, [](Task task) { task(); });
    }
    std::vector<std::string> ids(const HomeModel& page) {
        std::vector<std::string> shown;
        for (const HistoryItem& item : page.items()) shown.push_back(item.id);
        return shown;
    }
    // The condition is never true, so this runs the posted work for the full 50 ms. It shows
    // nothing about completion; waits for a reply from the service use home.settle with a real
    // condition instead.
    void settle() { home.main.runUntil([] { return false; }, 50ms); }

    std::string answer = "整理好的文字。";
    int status = 200;
    // Reads status and answer at the time of the request, so a test can change them between two
    // calls. Both are declared above the server because its handler uses them, and the harness
    // comes last so that the model is destroyed before the service it talks to.
    LoopbackHTTPSServer service{[this](const StandInRequest&) {
        if (status != 200) return StandInReply{status, R"({"error":{"message":"down"}})"};
        return StandInReply{200, messagesReply(answer)};
    }};
    AppModelHarness home;
};

// Percent and underscore are wildcards of SQL's LIKE. Unescaped, "%" and "_" would list all five
// entries and "a_b" would also find "axb", which is why V is seeded.
TEST(HomePage, SearchMatchesPercentAndUnderscoreLiterallyAndMatchesTheRawText) {
    Home home;
    home.add("P", "完成了 100% 的工作", "完成了百分之百", 5);
    home.add("Q", "完成了 1000 件", "一千件", 4);
    home.add("U", "文件 a_b.txt", "a_b", 3);
    home.add("V", "文件 axb.txt", "axb", 2);
    home.add("R", "别的内容", "只在原文里的词", 1);
    auto page = home.page();
    page->reload();
    home.settle();
    // Newest first: R was added 1 minute ago and P 5 minutes ago.
    EXPECT_EQ(home.ids(*page), (std::vector<std::string>{"R", "V", "U", "Q", "P"}));
    struct Case {
        const char* query;
        std::vector<std::string> ids;
    };
    // "原文" occurs only in R's raw text, not in its shown text "别的内容". A query of three spaces
    // filters nothing and gives the full list back.
    for (const Case& c : {Case{"%", {"P"}}, Case{"_", {"U"}}, Case{"a_b", {"U"}}, Case{"原文", {"R"}},
                          Case{"   ", {"R", "V", "U", "Q", "P"}}, Case{"没有这个", {}}}) {
        page->setQuery(c.query);
        home.settle();
        EXPECT_EQ(home.ids(*page), c.ids) << c.query;
    }
    page->setQuery("没有这个");
    home.settle();
    EXPECT_EQ(page->emptyText(), "没有匹配的记录，换个关键词试试。");
}

// The hint for an empty list depends on whether the search field holds anything, and canShowMore
// on whether the last read filled its limit.
TEST(HomePage, EmptyHistoryHintNamesTheKeyAndPagingStopsWhenAllIsShown) {
    Home home;
    auto page = home.page();
    page->reload();
    home.settle();
    EXPECT_EQ(page->emptyText(),
              "还没有听写记录。点一下任意输入框，按 " + home.model().settings().hotkeyLabel() + " 说一句试试。");
    EXPECT_FALSE(page->canShowMore());
    // Spaces do not filter the entries, yet they do switch the hint from the first-use text to the
    // search text.
    page->setQuery("  ");
    home.settle();
    EXPECT_EQ(page->emptyText(), "没有匹配的记录，换个关键词试试。") << "a query of spaces is still a query";

    // Index 0 is 100 minutes old and index 59 is 41 minutes old. Sixty is chosen to equal the
    // first page exactly.
    for (int index = 0; index < 60; ++index) home.add("E" + std::to_string(index), "第 " + std::to_string(index) + " 条", "r", 100 - index);
    // A fresh page model has no query left over from the checks above and starts again with the
    // first page's limit.
    auto full = home.page();
    full->reload();
    home.settle();
    EXPECT_EQ(full->items().size(), 60u);
    EXPECT_TRUE(full->canShowMore()) << "exactly 60 may be more";
    // Raises the limit from 60 to 160. The read then returns 60 entries for 160 places, which
    // proves that the end was reached, whereas 60 entries for 60 places could not.
    full->showMore();
    home.settle();
    EXPECT_EQ(full->shown(), 160);
    EXPECT_EQ(full->items().size(), 60u);
    EXPECT_FALSE(full->canShowMore());
}

// The keys in the order they go down, the texts of the key mode chosen, and a command only where the
// key can take a shift.
TEST(HomePage, TheTipsNameKeysAsTheKeyboardPrintsThemAndSayWhatTheyDo) {
    using Keys = std::vector<std::vector<std::string>>;
    struct Case {
        std::optional<Hotkey> custom;
        bool tapToToggle;
        Keys keys;
        std::string subtitle, startAndEnd;
    };
    // The default key, a single function key and a combination. The last already contains Shift,
    // so adding Shift could not mark a command and its list has no such tip. The two values of
    // tapToToggle select the two wordings.
    const std::vector<Case> cases = {
        {std::nullopt, true, Keys{{"右 Ctrl"}, {"Shift", "右 Ctrl"}, {"Esc"}}, "在任何 App 里按 右 Ctrl 开始说，再按一下插入。",
         "按一下开始说，再按一下插入；按住说、松开插入也可以。"},
        {Hotkey{100, 0}, false, Keys{{"F8"}, {"Shift", "F8"}, {"Esc"}}, "在任何 App 里按住 F8 说话，松开插入。",
         "按住说、松开插入；快速按两下可以不用一直按住，再按一下插入。"},
        {Hotkey{2, Hotkey::control | Hotkey::shift}, true, Keys{{"Ctrl+Shift+D"}, {"Esc"}},
         "在任何 App 里按 Ctrl+Shift+D 开始说，再按一下插入。", "按一下开始说，再按一下插入；按住说、松开插入也可以。"},
    };
    Home home;
    auto page = home.page();
    for (const Case& c : cases) {
        TarvishSettings settings = home.model().settings();
        settings.customHotkey = c.custom;
        settings.tapToToggle = c.tapToToggle;
        // The texts are read right after this call, with no reload or settling, so tips() and
        // subtitle() have to be worked out from the current settings and not kept from
        // construction.
        home.model().setSettings(settings);
        Keys keys;
        for (const HomeModel::Tip& tip : page->tips()) keys.push_back(tip.keys);
        EXPECT_EQ(keys, c.keys);
        EXPECT_EQ(page->subtitle(), c.subtitle);
        EXPECT_EQ(page->tips().front().detail, c.startAndEnd);
    }
}

// Reads may finish in another order than they were started. A result that belongs to an outdated
// query has to be dropped when it arrives.
TEST(HomePage, AnOlderSlowerReadNeverReplacesTheListOfANewerSearch) {
    Home home;
    home.add("A", "苹果", "苹果", 2);
    home.add("B", "香蕉", "香蕉", 1);
    std::vector<Task> reads;
    // Keeps the reads instead of running them, so the test decides the order in which they finish.
    HomeModel page(home.model(), home.home.main, [&](Task task) { reads.push_back(std::move(task)); });
    page.setQuery("苹果");
    page.setQuery("香蕉");
    ASSERT_EQ(reads.size(), 2u);
    // The newer search for "香蕉" finishes first and fills the list with B. The read for "苹果"
    // finishes second and would replace it with A if the page took results in order of arrival.
    reads[1]();
    home.settle();
    reads[0]();
    home.settle();
    EXPECT_EQ(home.ids(page), std::vector<std::string>{"B"});
}

TEST(HomePage, ANewDictationReloadsTheList) {
    Home home;
    auto page = home.page();
    page->reload();
    home.settle();
    HistoryItem item;
    item.id = "NEW";
    item.createdAt = std::chrono::system_clock::now();
    item.text = "刚说的话";
    item.rawText = "刚说的话";
    item.outcome = "ok";
    // The entry must be in the store before setLastResult, because that call is what makes the
    // page read the store again. The test does not call reload() a second time.
    home.model().history().add(item);
    home.model().setLastResult(item);
    home.settle();
    EXPECT_EQ(home.ids(*page), std::vector<std::string>{"NEW"});
}

TEST(HomePage, RowActionsWriteTheStoreAndTheMemories) {
    Home home;
    // The entry names a recording, but the file is not written until later in the test. audioOf
    // therefore has to look on the disk and not just at the reference.
    const HistoryItem item = home.add("A", "整理后的结果", "原始的结果", 1, "ok", "audio/A.wav");
    const auto audio = home.model().history().directory() / "audio" / "A.wav";
    EXPECT_EQ(home.page()->audioOf(item), std::nullopt) << "no file, no playback";
    auto page = home.page();
    page->reload();
    home.settle();
    // One set of actions is used for the whole test, although the entry changes several times.
    // They have to act on the stored entry and not write back the values it had here.
    auto actions = page->actionsFor(item);

    // A rating of 1 does two things: it stores the rating and remembers the result as a liked
    // example. The rating of -1 below takes that example back.
    actions.rate(1);
    home.settle();
    EXPECT_EQ(page->items().front().rating, 1);
    ASSERT_EQ(home.model().corrections().allLiked().size(), 1u);
    actions.rate(-1);
    home.settle();
    EXPECT_EQ(page->items().front().rating, -1);
    EXPECT_TRUE(home.model().corrections().allLiked().empty()) << "any other rating forgets the liked result";

    ASSERT_TRUE(actions.correct);
    // The correction goes to the memory at once, so no settling is needed before the check. It
    // leaves the entry's text alone; that is the job of edit.
    actions.correct("更好的结果");
    ASSERT_FALSE(home.model().corrections().all().empty());
    EXPECT_EQ(home.model().corrections().all().back().after, "更好的结果");

    std::optional<std::string> note;
    bool noted = false;
    // The callback comes once the edit is saved and the attempt to learn from it is over. The flag
    // is separate from the note because the note is optional and may be empty even when the
    // callback has run.
    actions.edit("改过的结果", [&](std::optional<std::string> status) {
        note = std::move(status);
        noted = true;
    });
    EXPECT_TRUE(home.home.settle([&] { return noted; }));
    home.settle();
    EXPECT_EQ(page->items().front().text, "改过的结果");
    EXPECT_EQ(page->items().front().outcome, "ok") << "an edit keeps the outcome";
    ASSERT_TRUE(note);
    // Only the beginning is compared, since the note can go on with what was learned. rfind with
    // position 0 is a starts-with test.
    EXPECT_EQ(note->rfind("已保存", 0), 0u) << *note;

    // Unlike an edit, a restore sets the outcome along with the text, here from "ok" to "raw".
    actions.restore("整理后的结果", "raw");
    home.settle();
    EXPECT_EQ(page->items().front().text, "整理后的结果");
    EXPECT_EQ(page->items().front().outcome, "raw");

    // Creating the file now changes the answer of audioOf for the same entry from nothing to its
    // path. It also gives the removal below a recording to delete.
    std::filesystem::create_directories(audio.parent_path());
    Files::writeAtomically(audio, "RIFF");
    EXPECT_EQ(page->audioOf(page->items().front()), audio);
    actions.remove();
    home.settle();
    EXPECT_TRUE(page->items().empty());
    EXPECT_FALSE(std::filesystem::exists(audio)) << "the recording goes with the entry";
}

// Another program holds the database's write lock: rating, editing, restoring and deleting return at
// once and land, in order, once the lock is let go.
TEST(HomePage, RowActionsOnALockedHistoryLeaveTheGUIThreadFree) {
    // The timer and the event loop below need a Qt application object.
    testApplication();
    Home home;
    const HistoryItem kept = home.add("A", "结果", "原始", 2);
    const HistoryItem dropped = home.add("B", "不要了", "不要了", 1);
    // The page's tasks run on threads of their own here, since one that waits for the lock inline
    // would block the very thread under test. They are joined explicitly at the end.
    std::vector<std::jthread> readers;
    HomeModel page(home.model(), home.home.main, [&](Task task) { readers.emplace_back(std::move(task)); });
    // Two queues have to move: Qt's event loop, where the timer fires, and the model's main
    // executor, where results are posted. Each pass gives the latter 5 ms.
    const auto settleUntil = [&](const std::function<bool()>& done) {
        return spinEventLoopUntil([&] {
            home.home.main.runUntil([] { return false; }, 5ms);
            return done();
        }, 20'000);
    };
    // Taken after seeding, because the two adds above are writes themselves.
    HistoryLock lock(home.model().history().directory() / "history.sqlite");
    bool noted = false;
    {
        EventLoopWatch watch("the history page writes to a locked history");
        // The calls are made from inside the event loop, which starts turning only in settleUntil
        // below. A call that waited for the lock would therefore stall the loop while it is being
        // watched, and would never reach the release.
        QTimer::singleShot(0, [&] {
            page.actionsFor(kept).rate(1);
            page.actionsFor(kept).edit("改过的结果", [&](std::optional<std::string>) { noted = true; });
            page.actionsFor(kept).restore("恢复的结果", "raw");
            page.actionsFor(dropped).remove();
            lock.release(); // only once every call has returned
        });
        // All three parts are needed: the note shows that the edit came back, the single item that
        // B was removed, and the rating that the first write was not lost to the later ones.
        ASSERT_TRUE(settleUntil([&] { return noted && page.items().size() == 1 && page.items()[0].rating == 1; }));
    }
    EXPECT_EQ(page.items()[0].text, "恢复的结果") << "the later write wins";
    EXPECT_EQ(page.items()[0].outcome, "raw");
    // Joins the workers while the page and the model they use still exist.
    readers.clear();
}

// Switching learning off stops new examples and corrections but not the rating itself. Taking a
// liked example back must still work, or examples from earlier could not be removed.
TEST(HomePage, LearningOffStoresTheRatingButNoLikedExampleAndOffersNoCorrection) {
    Home home;
    home.home.edit([](TarvishSettings& settings) { settings.learnFromEdits = false; });
    const HistoryItem item = home.add("A", "结果", "原始", 1);
    // Puts the example in the memory directly, as if it had been liked while learning was on. It
    // has the same raw text and result as the entry, so the rating of 0 below can find it.
    home.model().corrections().like("原始", "结果");
    auto page = home.page();
    auto actions = page->actionsFor(item);
    // The action is left empty, so a caller has to test it before calling.
    EXPECT_FALSE(actions.correct);
    actions.rate(1);
    home.settle();
    EXPECT_EQ(home.model().history().recent(1).front().rating, 1);
    EXPECT_EQ(home.model().corrections().allLiked().size(), 1u) << "nothing new is liked";
    actions.rate(0);
    EXPECT_TRUE(home.model().corrections().allLiked().empty()) << "but unliking still happens";
}

TEST(HomePage, RecleaningGoesThroughThePipelineAndStoresOnlyAChangedText) {
    Home home;
    const HistoryItem item = home.add("A", "旧的文字", "嗯 旧的 文字", 1, "raw-error");
    auto page = home.page();
    ASSERT_TRUE(page->canRedo(item));
    // Waits for the callback and then settles once more, so that the reload after a stored result
    // is finished before the caller looks at the history.
    const auto redo = [&](const HistoryItem& entry) {
        std::optional<RedoResult> result;
        page->redo(entry, [&](RedoResult answer) { result = std::move(answer); });
        EXPECT_TRUE(home.home.settle([&] { return result.has_value(); }));
        home.settle();
        return *result;
    };

    home.answer = "整理好的文字。";
    EXPECT_TRUE(std::holds_alternative<RedoResult::Changed>(redo(item).value));
    EXPECT_EQ(home.model().history().recent(1).front().text, "整理好的文字。");
    EXPECT_EQ(home.model().history().recent(1).front().outcome, "redone");
    ASSERT_FALSE(home.service.requests().empty());
    EXPECT_NE(home.service.requests().back().body.find("旧的"), std::string::npos) << "the raw text was sent";

    // Read again from the store, because the seeded item still has the old text. With the new text
    // the service's unchanged answer equals what is stored, which gives Same and writes nothing.
    HistoryItem now = home.model().history().recent(1).front();
    EXPECT_TRUE(std::holds_alternative<RedoResult::Same>(redo(now).value));
    EXPECT_EQ(home.model().history().recent(1).front().outcome, "redone");

    // An error reply must leave the stored text as it is. The message is compared only by its
    // beginning, since the reason follows it.
    home.status = 500;
    const RedoResult failed = redo(now);
    ASSERT_TRUE(std::holds_alternative<RedoResult::Failed>(failed.value));
    EXPECT_EQ(std::get<RedoResult::Failed>(failed.value).message.rfind("整理失败：", 0), 0u);
    EXPECT_EQ(home.model().history().recent(1).front().text, "整理好的文字。");

    const auto sent = home.service.requests().size();
    // The service still answers with 500 here. The different message and the unchanged request
    // count together show that the redo stopped before sending anything.
    home.home.network->report(false);
    home.settle();
    const RedoResult offline = redo(now);
    ASSERT_TRUE(std::holds_alternative<RedoResult::Failed>(offline.value));
    EXPECT_EQ(std::get<RedoResult::Failed>(offline.value).message, "没有网络，联网后再试");
    EXPECT_EQ(home.service.requests().size(), sent) << "nothing is sent without a network";
}

// The user saves an edit while the entry is being cleaned up again: the edit stays, the result is offered.
TEST(HomePage, ARecleanFinishingAfterAnEditOffersItsResultInsteadOfOverwritingTheEdit) {
    Home home;
    const HistoryItem item = home.add("A", "旧的文字", "嗯 旧的 文字", 1, "raw-error");
    std::vector<Task> cleaning;
    // Holds the cleanup back so that the edit can be placed between its start and its finish.
    HomeModel page(home.model(), home.home.main, [&](Task task) { cleaning.push_back(std::move(task)); });
    std::optional<RedoResult> result;
    page.redo(item, [&](RedoResult answer) { result = std::move(answer); });
    ASSERT_EQ(cleaning.size(), 1u);
    // The redo was started for "旧的文字". Once the store holds another text, writing the result would
    // destroy the user's words, so it comes back as Offered instead.
    home.model().history().updateText("A", "我自己改好的文字", "raw-error");
    cleaning.front()();
    ASSERT_TRUE(home.home.settle([&] { return result.has_value(); }));
    const auto* offered = std::get_if<RedoResult::Offered>(&result->value);
    ASSERT_TRUE(offered);
    EXPECT_EQ(offered->text, "整理好的文字。");
    EXPECT_EQ(home.model().history().recent(1).front().text, "我自己改好的文字");
}

// Another program holds the history's write lock while the result is written: the row says it failed,
// rather than offering the result as if the entry had been edited meanwhile.
TEST(HomePage, ARecleanWhoseWriteFailsIsShownAsFailed) {
    Home home;
    const HistoryItem item = home.add("A", "旧的文字", "嗯 旧的 文字", 1, "raw-error");
    auto page = home.page();
    std::optional<RedoResult> result;
    {
        // The page's inline executor cleans and tries to write inside the redo call, so the lock
        // covers the write. Only the callback is left for the main executor after the block. The
        // seeded entry had to be stored before the lock was taken.
        HistoryLock lock(home.model().history().directory() / "history.sqlite");
        page->redo(item, [&](RedoResult answer) { result = std::move(answer); });
    }
    ASSERT_TRUE(home.home.settle([&] { return result.has_value(); }));
    const auto* failed = std::get_if<RedoResult::Failed>(&result->value);
    ASSERT_TRUE(failed);
    // The wording differs from that of a failed cleanup: here the service did answer, and only the
    // storing went wrong.
    EXPECT_EQ(failed->message, "已重新整理，但没能存进历史");
    EXPECT_EQ(home.model().history().recent(1).front().text, "旧的文字");
}

// Learning the edit's term changes the settings before the note comes back: the row is still there to
// show it.
TEST(HomePage, TheNoteOfAnEditThatAddedATermShowsInItsRow) {
    tarvish::testing::testApplication();
    Home home;
    home.add("A", "deploy cube nettis", "deploy cube nettis", 1);
    // For the learning request the model's reply is a JSON list of terms, not a cleaned text.
    home.answer = R"(["Kubernetes"])";
    // The view refers to the player, so the player is declared first and outlives it.
    HistoryPlayer player(systemSoundOutput(), SystemClock::shared(), home.home.main);
    HomeView view(home.page(), player);
    const auto settleUntil = [&](const std::function<bool()>& done) {
        return spinEventLoopUntil([&] {
            home.home.main.runUntil([] { return false; }, 5ms);
            return done();
        });
    };
    ASSERT_TRUE(settleUntil([&] { return view.row("A") != nullptr; }));
    HistoryRow* row = view.row("A");
    row->model().choose("编辑");
    ASSERT_TRUE(settleUntil([&] { return row->model().editing(); }));
    row->model().setDraft("deploy Kubernetes");
    row->model().saveEdit();
    ASSERT_TRUE(settleUntil([&] { return home.model().settings().dictionary.size() == 1; }));
    // Compares addresses at the moment the settings have changed. It has to be a fatal check,
    // since the lines below go on using the old pointer and a rebuilt list would have deleted its
    // row.
    ASSERT_EQ(view.row("A"), row) << "the row is updated in place";
    ASSERT_TRUE(settleUntil([&] { return row->model().editNote().has_value(); }));
    EXPECT_EQ(*row->model().editNote(), "已保存 · 已加入词典：Kubernetes");
}

// The rows of a long history are made over several turns of the event loop and end in the history's
// order; a search while they are made lists exactly its own entries, in its order.
TEST(HomePage, ALongHistorysRowsArriveOverSeveralTurnsInTheHistorysOrder) {
    tarvish::testing::testApplication();
    Home home;
    // Index 0 is the newest and index 59 the oldest, so ITEM-59 belongs at the bottom and its row
    // is among the last to be made.
    for (int index = 0; index < 60; ++index)
        home.add("ITEM-" + std::to_string(index), "第 " + std::to_string(index) + " 条", "raw", index);
    HistoryPlayer player(systemSoundOutput(), SystemClock::shared(), home.home.main);
    HomeView view(home.page(), player);
    view.resize(900, 700);
    view.show();
    const auto settleUntil = [&](const std::function<bool()>& done) {
        return spinEventLoopUntil([&] {
            home.home.main.runUntil([] { return false; }, 5ms);
            return done();
        });
    };
    // Holds when every item has a row and each row lies strictly below the one before. Starting at
    // -1 lets the first row sit at 0. A missing row counts as not yet in order, so this also waits
    // for the rows still to be made.
    const auto listedInOrder = [&] {
        int above = -1;
        for (const HistoryItem& item : view.model().items()) {
            HistoryRow* row = view.row(item.id);
            if (!row || row->y() <= above) return false;
            above = row->y();
        }
        return true;
    };
    ASSERT_TRUE(settleUntil([&] { return view.model().items().size() == 60; }));
    // The model has all 60 items at this point while the rows lag behind, so the missing last row
    // shows that they were not all made in one turn.
    EXPECT_FALSE(view.row("ITEM-59")) << "the last rows wait for a later turn";
    ASSERT_TRUE(settleUntil(listedInOrder));

    view.searchField().setText("第 1");
    // Of the texts "第 0 条" to "第 59 条", number 1 and numbers 10 to 19 contain "第 1", which makes
    // 11.
    ASSERT_TRUE(settleUntil([&] { return view.model().items().size() == 11; }));
    ASSERT_TRUE(settleUntil(listedInOrder));
    EXPECT_FALSE(view.row("ITEM-2")) << "a row no longer listed is gone";
    view.searchField().clear();
    // Both conditions are tested together: the order alone would already hold for the 11 rows of
    // the search.
    ASSERT_TRUE(settleUntil([&] { return view.model().items().size() == 60 && listedInOrder(); }));
}

TEST(HomePage, OnlyEntriesWithRawTextThatAreNoCommandsCanBeCleanedAgain) {
    Home home;
    auto page = home.page();
    // The item is never stored. canRedo decides from the item's outcome and raw text and from the
    // current settings.
    HistoryItem item;
    item.rawText = "原文";
    item.outcome = "ok";
    EXPECT_TRUE(page->canRedo(item));
    item.outcome = "command-error";
    EXPECT_FALSE(page->canRedo(item));
    item.outcome = "ok";
    item.rawText.clear();
    EXPECT_FALSE(page->canRedo(item));
    item.rawText = "原文";
    // The raw text is put back first, so the offline provider is the only reason left for the
    // refusal.
    home.home.edit([](TarvishSettings& settings) { settings.provider = ProviderKind::offline; });
    EXPECT_FALSE(page->canRedo(item));
}

} // namespace
