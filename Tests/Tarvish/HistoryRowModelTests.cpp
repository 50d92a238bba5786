// One history entry's rules without widgets: what it shows, its rating, re-clean, editor, correction,
// copy and menu, with the page's actions recorded.

#include "Tarvish/MainWindow/HistoryRowModel.h"

#include <gtest/gtest.h>

using namespace tarvish;
using namespace std::chrono_literals;

namespace {

// The base entry that the tests vary one or two fields at a time. Its text has a blank line that
// the display closes and copying keeps, its raw text differs from the text, and its latency of
// 1.26 seconds shows the rounding to 1.3.
HistoryItem entry() {
    HistoryItem item;
    item.id = "A";
    item.createdAt = std::chrono::system_clock::now();
    item.text = "第一行\n\n第二行";
    item.rawText = "第一行 第二行";
    item.latencySeconds = 1.26;
    item.outcome = "ok";
    return item;
}

// A row whose actions and services write down what they were asked.
struct Row {
    // `adjust` runs once the recording actions are in place and before the model takes them, so a
    // test can set one to null and get a row without it. The lambdas hold `this`, so a Row must
    // stay where it was built: a moved one would still write to the old object.
    explicit Row(HistoryItem item = entry(), std::function<void(HistoryRowModel::Actions&)> adjust = {}) {
        HistoryRowModel::Actions actions;
        actions.remove = [this] { calls.push_back("remove"); };
        actions.rate = [this](int rating) { calls.push_back("rate " + std::to_string(rating)); };
        actions.correct = [this](const std::string& better) { calls.push_back("correct " + better); };
        // The reply is kept, not called, so the re-clean stays running until the test sends a
        // result through `redoReplies`.
        actions.redo = [this](HistoryRowModel::Reply<RedoResult> done) {
            calls.push_back("redo");
            redoReplies.push_back(std::move(done));
        };
        actions.restore = [this](const std::string& text, const std::string& outcome) {
            calls.push_back("restore " + text + " / " + outcome);
        };
        // Answers within the call, so the note is already on the model when `saveEdit` returns.
        actions.edit = [this](const std::string& edited, HistoryRowModel::Reply<std::optional<std::string>> note) {
            calls.push_back("edit " + edited);
            note(std::string("已保存"));
        };
        if (adjust) adjust(actions);
        HistoryRowModel::Services services;
        // Nothing waits here: the delay is only recorded, and the action runs when the test calls
        // `runLater`.
        services.later = [this](std::chrono::milliseconds delay, std::function<void()> action) {
            pending.push_back({delay, std::move(action)});
        };
        services.copyText = [this](const std::string& text) { calls.push_back("copy " + text); };
        services.log = [this](const std::string& line) { log.push_back(line); };
        services.isPlaying = [this](const std::string& id) { return id == playing; };
        services.stopPlayback = [this] { calls.push_back("stop playback"); };
        services.recordingNotKept = [this](const std::string& id) { return id == withoutRecording; };
        model = std::make_unique<HistoryRowModel>(std::move(item), true, std::move(actions), std::move(services));
    }
    // The list is moved out and cleared before anything runs, so an action that asks for another
    // later one adds to a fresh list and leaves this loop's iterators valid. The new action waits
    // for the next `runLater`.
    void runLater() {
        auto due = std::move(pending);
        pending.clear();
        for (auto& [delay, action] : due) action();
    }
    // Plays the page's part. The recorded `rate` action stores nothing, so a click changes the
    // item's rating only once the test hands the item back this way.
    void rated(int rating) {
        HistoryItem item = model->item();
        item.rating = rating;
        model->setInputs(item, true, model->actions());
    }

    std::vector<std::string> calls;
    std::vector<std::string> log;
    std::vector<HistoryRowModel::Reply<RedoResult>> redoReplies;
    std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> pending;
    std::string playing;
    std::string withoutRecording; // the id stored without the recording it came with
    // Declared last, so it is destroyed first, while the lists its callbacks write to still exist.
    std::unique_ptr<HistoryRowModel> model;
};

TEST(HistoryRowModel, ShowsTheTextWithBlankLinesClosedAndTheDetailLine) {
    Row row;
    EXPECT_EQ(row.model->displayText(), "第一行\n第二行");
    EXPECT_EQ(row.model->detailLine(), "1.3s");
    HistoryItem named = entry();
    named.appName = "Editor";
    EXPECT_EQ(Row(named).model->detailLine(), "Editor · 1.3s");
}

TEST(HistoryRowModel, TodayShowsTheClockAndEarlierDaysTheDate) {
    HistoryItem item = entry();
    const auto now = std::chrono::system_clock::now();
    // Even a day on which the clocks go back lasts 25 hours, so 26 hours ago is an earlier date at
    // whatever time the test runs.
    item.createdAt = now - 26h;
    const std::string day = Row(item).model->timeText(now);
    EXPECT_EQ(day.find(':'), std::string::npos) << day;
    item.createdAt = now;
    // Five characters need a leading zero before ten o'clock, as in 09:05.
    EXPECT_EQ(Row(item).model->timeText(now).size(), 5u) << "HH:mm";
}

TEST(HistoryRowModel, BadgesAndTheInlineRedoFollowTheOutcome) {
    struct Case {
        const char* outcome;
        bool redoGiven;
        std::vector<std::string> badges;
        bool redoButton;
    };
    // The inline button needs more than a given redo action: a cancelled entry and an "ok" one
    // have the action and still show no button. Only "raw-error" brings both the badge and the
    // button, while plain "raw" brings neither.
    for (const Case& c : {Case{"cancelled", true, {"已取消"}, false}, Case{"cancelled", false, {"已取消"}, false},
                          Case{"raw-error", true, {"未整理"}, true}, Case{"raw", false, {}, false},
                          Case{"ok", true, {}, false}}) {
        HistoryItem item = entry();
        item.outcome = c.outcome;
        Row row(item, [&](auto& actions) {
            if (!c.redoGiven) actions.redo = nullptr;
        });
        EXPECT_EQ(row.model->badges(), c.badges) << c.outcome;
        EXPECT_EQ(row.model->showsRedoButton(), c.redoButton) << c.outcome;
    }
}

TEST(HistoryRowModel, AnEntryStoredWithoutItsRecordingSaysSo) {
    Row row;
    EXPECT_EQ(row.model->badges(), std::vector<std::string>{});
    // The service compares with this member when it is asked, so the id can be set after the model
    // was built.
    row.withoutRecording = row.model->item().id;
    row.model->setInputs(row.model->item(), true, row.model->actions()); // the page's reload
    EXPECT_EQ(row.model->badges(), std::vector<std::string>{"录音没能保存"});
}

TEST(HistoryRowModel, RatingsToggleAndThumbsDownOpensTheRawPanel) {
    Row row;
    row.model->thumbsUp();
    EXPECT_TRUE(row.calls.empty()) << "unrated and not hovered: the thumbs take no clicks";

    row.model->setHovering(true);
    row.model->thumbsDown();
    EXPECT_EQ(row.calls.back(), "rate -1");
    EXPECT_TRUE(row.model->showsRawPanel());

    // From here the item holds -1 until the next `rated`. Thumbs up therefore sends 1, and the
    // thumbs down after it still meets -1 and sends 0, taking the rating back.
    row.rated(-1);
    row.model->setHovering(false);
    EXPECT_TRUE(row.model->showsRating()) << "a rated entry always shows its thumbs";
    row.model->thumbsUp();
    EXPECT_EQ(row.calls.back(), "rate 1");
    EXPECT_TRUE(row.model->rawShown()) << "thumbs up leaves the panel";
    row.model->thumbsDown();
    EXPECT_EQ(row.calls.back(), "rate 0");
    EXPECT_FALSE(row.model->rawShown());

    // The mirror case: with 1 held throughout, thumbs up takes the rating back with 0 and thumbs
    // down sends -1.
    row.rated(1);
    row.model->thumbsUp();
    EXPECT_EQ(row.calls.back(), "rate 0");
    row.model->thumbsDown();
    EXPECT_EQ(row.calls.back(), "rate -1");

    HistoryItem silent = entry();
    silent.rawText.clear();
    Row noRaw(silent);
    noRaw.model->setHovering(true);
    noRaw.model->thumbsDown();
    EXPECT_FALSE(noRaw.model->showsRawPanel()) << "no raw text, no panel";
}

TEST(HistoryRowModel, ADoubleRedoCallsOnceAndEachResultLeavesItsNote) {
    struct Case {
        RedoResult result;
        std::optional<std::string> note;
        bool warn;
        bool restore;
        const char* logged;
    };
    // A null `logged` means the log is not checked for that result, not that it must be empty.
    for (const Case& c : {Case{{RedoResult::Changed{}}, std::nullopt, false, true, nullptr},
                          Case{{RedoResult::Same{}}, "已重新整理：结果和现在一样", false, false,
                               "history: cleaned up again, same text"},
                          Case{{RedoResult::Failed{"整理失败：超时"}}, "整理失败：超时", true, false,
                               "history: cleaning up again failed: 整理失败：超时"}}) {
        Row row;
        // Three requests by different ways: a direct call, the menu's entry, which runs only in
        // `runLater`, and another direct call. The first is still unanswered, so the other two
        // must not reach the action.
        row.model->redo();
        row.model->choose("重新整理");
        row.runLater();
        row.model->redo();
        EXPECT_EQ(std::count(row.calls.begin(), row.calls.end(), "redo"), 1);
        EXPECT_TRUE(row.model->redoing());
        // With edit, redo and remove all given, the re-clean entry stands at index 1.
        EXPECT_FALSE(row.model->moreEntries()[1].enabled) << "the menu entry is off while it runs";
        row.redoReplies.front()(c.result);
        EXPECT_FALSE(row.model->redoing());
        EXPECT_EQ(row.model->redoNote().has_value(), c.note.has_value());
        if (c.note) {
            EXPECT_EQ(row.model->redoNote()->text, *c.note);
            EXPECT_EQ(row.model->redoNote()->warn, c.warn);
        }
        EXPECT_EQ(row.model->showsRestore(), c.restore);
        if (c.logged) EXPECT_EQ(row.log.back(), c.logged);
    }
}

TEST(HistoryRowModel, RestoreSendsTheTextAndOutcomeFromBeforeTheReclean) {
    Row row;
    // The order matters: the redo starts on the old text, the page then hands in the new one, and
    // the result arrives last. Restoring must send what the entry held when the redo began, with
    // "ok" and not "redone".
    row.model->redo();
    HistoryItem cleaned = row.model->item();
    cleaned.text = "新的文字";
    cleaned.outcome = "redone";
    row.model->setInputs(cleaned, true, row.model->actions());
    row.redoReplies.front()({RedoResult::Changed{}});
    row.model->restore();
    EXPECT_EQ(row.calls.back(), "restore 第一行\n\n第二行 / ok");
    EXPECT_FALSE(row.model->showsRestore());
}

TEST(HistoryRowModel, AResultOfferedAfterAnEditCanBeTakenAndTheEditRestored) {
    Row row;
    row.model->redo();
    HistoryItem edited = row.model->item();
    edited.text = "我改过的文字";
    // The text changes while the redo runs, so the result comes as an offer and the edit stays in
    // place.
    row.model->setInputs(edited, true, row.model->actions());
    row.redoReplies.front()({RedoResult::Offered{"整理好的文字"}});
    EXPECT_EQ(row.model->offered(), "整理好的文字");
    ASSERT_TRUE(row.model->redoNote());
    EXPECT_NE(row.model->redoNote()->text.find("整理好的文字"), std::string::npos);
    EXPECT_FALSE(row.model->showsRestore()) << "nothing was written over the edit";
    row.model->useOffered();
    EXPECT_EQ(row.calls.back(), "restore 整理好的文字 / redone");
    EXPECT_FALSE(row.model->offered());
    EXPECT_FALSE(row.model->redoNote());
    // Taking the offer makes the edit the text to go back to, with the outcome "ok" that it had.
    row.model->restore();
    EXPECT_EQ(row.calls.back(), "restore 我改过的文字 / ok");
}

TEST(HistoryRowModel, TheEditorSavesOnlyAChangedTextAndShowsTheNote) {
    Row row;
    row.model->choose("编辑");
    EXPECT_FALSE(row.model->editing()) << "the menu's action runs after the menu closed";
    row.runLater();
    EXPECT_TRUE(row.model->editing());
    EXPECT_EQ(row.model->displayText(), std::nullopt);
    // The draft starts from the stored text, blank line included, not from the closed-up form on
    // display.
    EXPECT_EQ(row.model->draft(), row.model->item().text);
    row.model->saveEdit();
    EXPECT_FALSE(row.model->editing());
    EXPECT_EQ(std::count_if(row.calls.begin(), row.calls.end(), [](auto& c) { return c.rfind("edit", 0) == 0; }), 0);

    row.model->choose("编辑");
    row.runLater();
    // Trimmed, this draft is empty, and an empty text is not saved even though it differs from the
    // stored one.
    row.model->setDraft("   \n ");
    row.model->saveEdit();
    EXPECT_TRUE(row.calls.empty());

    row.model->choose("编辑");
    row.runLater();
    // The white space at both ends is dropped before saving, so the action gets only the words
    // between.
    row.model->setDraft("  改过的文字\n");
    row.model->openMore();
    EXPECT_FALSE(row.model->moreShown()) << "no menu while editing";
    row.model->saveEdit();
    EXPECT_EQ(row.calls.back(), "edit 改过的文字");
    EXPECT_EQ(row.model->editNote(), "已保存");
}

TEST(HistoryRowModel, ACorrectionNeedsMoreThanWhiteSpace) {
    Row row;
    row.model->setBetter(" \t ");
    EXPECT_FALSE(row.model->canSubmitCorrection());
    row.model->submitCorrection();
    EXPECT_TRUE(row.calls.empty());
    row.model->setBetter(" 正确的写法 ");
    row.model->submitCorrection();
    // Only the text that is sent is trimmed; the field itself is left as typed.
    EXPECT_EQ(row.calls.back(), "correct 正确的写法");
    EXPECT_TRUE(row.model->saved());
    EXPECT_EQ(row.model->better(), " 正确的写法 ") << "the field keeps its text";
}

TEST(HistoryRowModel, CopyConfirmsForAMomentAndTheMenuLogsItsChoice) {
    Row row;
    row.model->copy();
    // Copying takes the stored text with its blank line, not the display text.
    EXPECT_EQ(row.calls.back(), "copy 第一行\n\n第二行");
    EXPECT_TRUE(row.model->copied());
    ASSERT_EQ(row.pending.size(), 1u);
    EXPECT_EQ(row.pending[0].first, 1100ms);
    row.runLater();
    EXPECT_FALSE(row.model->copied());

    // Matches the id of the base entry, so the model finds this row playing when the deletion
    // runs.
    row.playing = "A";
    row.model->openMore();
    EXPECT_EQ(row.log.back(), "history: ⋯ opened");
    row.model->choose("删除");
    EXPECT_EQ(row.log.back(), "history: ⋯ chose 删除");
    EXPECT_FALSE(row.model->moreShown());
    row.runLater();
    // Comparing the whole list also checks the order: playback stops before the entry is removed,
    // and neither happens before `runLater`.
    EXPECT_EQ(row.calls, (std::vector<std::string>{"copy 第一行\n\n第二行", "stop playback", "remove"}));
}

TEST(HistoryRowModel, TheMenuHoldsOnlyTheGivenActions) {
    // An action set to null takes its entry out of the menu instead of leaving it disabled; with
    // all three gone, the button that opens the menu goes too.
    Row onlyDelete(entry(), [](auto& actions) {
        actions.edit = nullptr;
        actions.redo = nullptr;
    });
    ASSERT_EQ(onlyDelete.model->moreEntries().size(), 1u);
    EXPECT_EQ(onlyDelete.model->moreEntries()[0].title, "删除");
    EXPECT_TRUE(onlyDelete.model->moreEntries()[0].destructive);
    Row none(entry(), [](auto& actions) {
        actions.edit = nullptr;
        actions.redo = nullptr;
        actions.remove = nullptr;
    });
    EXPECT_FALSE(none.model->showsMoreButton());
}

TEST(HistoryRowModel, ThePlayClockRoundsUpToWholeSeconds) {
    // Rounding up comes before the split into minutes: 59.01 becomes 60 and shows 1:00, and 61.2
    // becomes 62 and shows 1:02. Minutes do not roll over into hours, so 3600 shows 60:00.
    for (auto [seconds, text] : std::vector<std::pair<double, std::string>>{
             {0, "0:00"}, {0.2, "0:01"}, {59.01, "1:00"}, {61, "1:01"}, {61.2, "1:02"}, {3600, "60:00"}})
        EXPECT_EQ(playClock(seconds), text) << seconds;
}

} // namespace
