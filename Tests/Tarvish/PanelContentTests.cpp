// The status panel's tables: header, today's figures and rows.

#include "Tarvish/Shell/PanelContent.h"

#include <gtest/gtest.h>

using namespace tarvish;
using namespace tarvish::PanelContent;

namespace {

// Only the key label is set, so all other fields keep the defaults of Status. The "ready" case
// expects those defaults to give the ready lamp, and the other cases each change just what they
// name.
Status ready() {
    Status status;
    status.hotkeyLabel = "右 Ctrl";
    return status;
}

TEST(PanelContent, HeaderFollowsActivityPermissionsEngineAndNetwork) {
    struct Case {
        const char* name;
        Status status;
        Lamp::Kind lamp;
        std::string title, subtitle;
    };
    // Each call starts from a fresh ready(), so a change made for one case cannot leak into the
    // next.
    auto with = [](auto change) {
        Status status = ready();
        change(status);
        return status;
    };
    const std::string idleLine = "按 右 Ctrl 开始说话，再按一下插入";
    // Some cases set two conditions at once to pin which one wins. Recording without permissions
    // still shows the recording lamp, so activity comes before permissions; missing permissions
    // with an engine that is not ready asks for access, so permissions come before the engine. An
    // engine that is merely not ready puts its message in the title, while a failed one gets a
    // short title and moves the message to the subtitle.
    const Case cases[] = {
        {"ready", ready(), Lamp::Kind::ready, "就绪", idleLine},
        {"recording", with([](Status& s) { s.activity = DictationActivity::recording; s.permissionsGranted = false; }),
         Lamp::Kind::recording, "正在听", "再按 右 Ctrl 插入 · Esc 取消"},
        {"processing", with([](Status& s) { s.activity = DictationActivity::processing; }), Lamp::Kind::busy, "整理中",
         "识别完成，正在整理"},
        {"no access", with([](Status& s) { s.permissionsGranted = false; s.engineReady = false; }),
         Lamp::Kind::attention, "需要授权", "打开Corvane › 通用 授权"},
        {"engine not ready", with([](Status& s) { s.engineReady = false; s.engineStatusMessage = "语音模型还没准备好"; }),
         Lamp::Kind::attention, "语音模型还没准备好", idleLine},
        {"no rewriting service", with([](Status& s) { s.rewriteConfigured = false; }), Lamp::Kind::ready, "就绪",
         "未配置整理服务"},
        {"offline, offline provider", with([](Status& s) { s.isOnline = false; s.providerIsOffline = true; }),
         Lamp::Kind::ready, "就绪", idleLine},
        {"offline, rewriting provider", with([](Status& s) { s.isOnline = false; }), Lamp::Kind::attention, "就绪",
         "没有网络 · 先用本机识别，不整理"},
        {"engine failed", with([](Status& s) { s.engineReady = false; s.engineFailed = true; s.engineStatusMessage = "连不上下载服务器。检查网络后点「重试」，已下载的部分会保留。"; }),
         Lamp::Kind::attention, "语音模型没装好", "连不上下载服务器。检查网络后点「重试」，已下载的部分会保留。"},
        {"hold to speak", with([](Status& s) { s.tapToToggle = false; }), Lamp::Kind::ready, "就绪",
         "按住 右 Ctrl 说话，松开插入"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lampKind(c.status), c.lamp);
        EXPECT_EQ(title(c.status), c.title);
        EXPECT_EQ(subtitle(c.status), c.subtitle);
    }
}

TEST(PanelContent, MinutesSavedAreTruncatedAndNeverNegative) {
    // 120 at 50 a minute is 2.4 minutes, less 30 seconds of speaking: 1.9, which rounding would
    // turn into 2.
    EXPECT_EQ(minutesSaved({3, 120, 30}), 1); // 2.4 - 0.5
    EXPECT_EQ(minutesSaved({1, 10, 60}), 0);
    EXPECT_EQ(minutesSaved({}), 0);
    // 123456 / 50 is 2469.12, less one minute for the 60 seconds: 2468.12, shown as 2468. The
    // grouped text for the first cell is handed in by the caller and comes back unchanged.
    const auto cells = figures({12345, 123456, 60}, "123,456");
    EXPECT_EQ(cells[0].value, "123,456");
    EXPECT_EQ(cells[1].value, "12345") << "the count has no grouping";
    EXPECT_EQ(cells[2].value, "2468");
    EXPECT_EQ(cells[2].unit, "分钟") << "the unit is the interface's language";
}

TEST(PanelContent, ASelectionIsATermOnlyWhenShortAndOnOneLine) {
    // The blanks and the final newline are trimmed before the length and the line breaks are
    // checked; otherwise this would fail both.
    EXPECT_EQ(termFromSelection("  " + std::string(40, 'a') + "\n"), std::string(40, 'a'));
    EXPECT_EQ(termFromSelection(std::string(40, 'a') + "好"), std::nullopt);
    // "好" takes three bytes in UTF-8, so this is 42 bytes but still 40 characters, the longest
    // term accepted.
    EXPECT_EQ(termFromSelection(std::string(40, 'a').replace(0, 1, "好")), std::string(40, 'a').replace(0, 1, "好"))
        << "characters, not bytes";
    // The last three breaks take several bytes in UTF-8, so a search for single control characters
    // would miss them. The message prints the last byte as a number because the break itself is
    // invisible.
    for (const std::string lineBreak : {"\n", "\r", "\v", "\f", "\u0085", "\u2028", "\u2029"})
        EXPECT_EQ(termFromSelection("two" + lineBreak + "lines"), std::nullopt) << int(lineBreak.back());
    EXPECT_EQ(termFromSelection(" \t\n "), std::nullopt);
}

TEST(PanelContent, RowsShowWhatIsThere) {
    RowFacts facts;
    facts.hotkeyLabel = "右 Ctrl";
    const auto plain = rows(facts);
    std::vector<std::string> titles;
    // Dividers become dashes so that one comparison covers the order of the rows and their
    // grouping.
    for (const Row& row : plain) titles.push_back(row.kind == Row::Kind::divider ? "—" : row.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"开始免提听写", "—", "离线模式", "—", "打开Corvane", "历史记录", "设置…",
                                                "—", "退出Corvane"}))
        << "no update row and no gap for it while updates are off";
    facts.engineFailed = true;
    EXPECT_EQ(rows(facts)[0].title, "重试准备语音模型") << "a dictation could not start: the way on takes its place";
    EXPECT_EQ(rows(facts)[0].action, Action::retryModel);
    facts.engineFailed = false;

    facts.activity = DictationActivity::recording;
    facts.selection = "Foo";
    facts.addedTerm = "foo";
    // 6000 seconds are 100 minutes: the minutes run on past 59 instead of turning into hours.
    facts.recoverableSeconds = 6000;
    facts.updaterConfigured = true;
    facts.waitingVersion = "2.1";
    const auto full = rows(facts);
    EXPECT_EQ(full[0].title, "结束并插入");
    EXPECT_EQ(full[0].key, "右 Ctrl");
    EXPECT_EQ(full[1].title, "把「Foo」加入词典") << "another letter case is another term";
    EXPECT_EQ(full[2].key, "100:00");
    // Counted from the end, because the number of rows before it depends on the facts.
    const Row& update = full[full.size() - 3];
    EXPECT_EQ(update.title, "更新到 2.1…");
    EXPECT_TRUE(update.dot);
    EXPECT_FALSE(update.enabled) << "not while the updater cannot check";

    // The selection "Foo" is still set here, so a pending read takes precedence over a selection
    // already known.
    facts.selectionPending = true;
    EXPECT_EQ(rows(facts)[1].title, "正在读取所选文字…") << "the front application has not told its selection yet";
    EXPECT_FALSE(rows(facts)[1].enabled);
    facts.selectionPending = false;

    // Now the added term equals the selection exactly, and the row confirms it instead of offering
    // it again.
    facts.addedTerm = "Foo";
    facts.activity = DictationActivity::processing;
    EXPECT_EQ(rows(facts)[1].title, "已加入词典：Foo");
    // Only recording turns the first row into the one that ends and inserts; while processing it
    // has its idle title again.
    EXPECT_EQ(rows(facts)[0].title, "开始免提听写");
    EXPECT_EQ(duration(0), "00:00");
    EXPECT_EQ(duration(75), "01:15");
}

// The hands-free row names the key as it starts a hands-free dictation in the key mode; while
// recording, a press of the key ends it in every mode.
TEST(PanelContent, TheHandsFreeRowsKeyFollowsTheKeyMode) {
    struct Case {
        bool tapToToggle, doubleTap;
        std::optional<std::string> key;
    };
    // Tap to toggle wins over the double tap when both are on. With neither, no key starts a
    // hands-free dictation, so the row carries no key at all.
    for (const Case& c : {Case{true, true, "右 Ctrl"}, Case{true, false, "右 Ctrl"}, Case{false, true, "双击 右 Ctrl"},
                          Case{false, false, std::nullopt}}) {
        SCOPED_TRACE(std::to_string(c.tapToToggle) + std::to_string(c.doubleTap));
        RowFacts facts;
        facts.hotkeyLabel = "右 Ctrl";
        facts.tapToToggle = c.tapToToggle;
        facts.doubleTapHandsFree = c.doubleTap;
        EXPECT_EQ(rows(facts)[0].key, c.key);
        // This holds for the last case too, where the idle row had no key.
        facts.activity = DictationActivity::recording;
        EXPECT_EQ(rows(facts)[0].key, "右 Ctrl");
    }
}

} // namespace
