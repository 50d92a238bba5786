// The main window's rules without a screen: the sidebar's status line, the page shown and the entry
// highlighted, and the router that builds each page afresh.

#include "Tarvish/MainWindow/MainNavigation.h"
#include "Tarvish/MainWindow/MainView.h"
#include "Tarvish/MainWindow/SettingsPage.h"
#include "Tarvish/MainWindow/Sidebar.h"
#include "Tarvish/MainWindow/SidebarFooter.h"
#include "Tarvish/TestApplication.h"
#include "Support/FakeShell.h"

#include <QPointer>

#include <gtest/gtest.h>

using namespace tarvish;
using namespace tarvish::testing;

namespace {

// Baseline for the cases below: with no obstacle set, the line reads ready. Fields not assigned
// here keep their defaults, and the cases rely on that. tapToToggle, for one, is left alone, and
// the "hold to speak" case has to clear it to turn 按 into 按住.
SidebarFooter::Inputs allReady() {
    SidebarFooter::Inputs inputs;
    inputs.microphoneAuthorized = true;
    inputs.accessibilityGranted = true;
    inputs.engineReady = true;
    inputs.rewriteConfigured = true;
    inputs.isOnline = true;
    inputs.provider = ProviderKind::anthropicKey;
    inputs.keyLabel = "右 Ctrl";
    return inputs;
}

// Several cases set two obstacles at once, because the order in which they win is what is being
// pinned. A missing permission beats an unready model, a missing cleanup service beats being
// offline, a failed history write beats both a loading model and the temporary folder, and the
// temporary folder beats being offline.
TEST(SidebarFooter, TheFirstObstacleGivesTheTextAndOnlyTheReadyLineIsGreen) {
    struct Case {
        const char* name;
        std::function<void(SidebarFooter::Inputs&)> change;
        std::string text;
        bool ready;
    };
    const std::vector<Case> cases{
        {"all ready", [](auto&) {}, "就绪 · 按 右 Ctrl 说话", true},
        {"microphone denied while the model failed",
         [](auto& in) {
             in.microphoneAuthorized = false;
             in.engineReady = false;
             // A message of its own makes a wrong order visible: if the model were looked at
             // first, this text would appear instead of the permission line.
             in.engineStatusMessage = "模型坏了";
         },
         "需要授权（见「通用」）", false},
        {"accessibility missing while loading",
         [](auto& in) {
             in.accessibilityGranted = false;
             in.engineReady = false;
             in.engineStatusMessage = "加载中…";
         },
         "需要授权（见「通用」）", false},
        {"model loading",
         [](auto& in) {
             in.engineReady = false;
             // While the model is not ready and has not failed, the status message itself becomes
             // the line, word for word.
             in.engineStatusMessage = "加载语音模型…";
         },
         "加载语音模型…", false},
        // The failure in full is the tooltip; the line says what, and a retry sits under it.
        {"model failed",
         [](auto& in) {
             in.engineReady = false;
             // This flag replaces the status message with a fixed short text, so the long
             // explanation set next does not reach the line.
             in.engineFailed = true;
             in.engineStatusMessage = "找不到下载服务器，这台电脑可能没有联网。连上网络后点「重试」，已下载的部分会保留。";
         },
         "语音模型没装好", false},
        {"no cleanup back-end, offline too",
         [](auto& in) {
             in.rewriteConfigured = false;
             in.isOnline = false;
         },
         "未配置整理服务", false},
        {"offline with a service", [](auto& in) { in.isOnline = false; }, "没有网络 · 用本机识别，暂不整理", false},
        {"offline with the local provider",
         [](auto& in) {
             in.isOnline = false;
             // With this provider a lost network is no obstacle, so the line stays ready although
             // isOnline is false.
             in.provider = ProviderKind::offline;
         },
         "就绪 · 按 右 Ctrl 说话", true},
        {"a custom hotkey", [](auto& in) { in.keyLabel = "Ctrl+Alt+Space"; }, "就绪 · 按 Ctrl+Alt+Space 说话", true},
        {"hold to speak", [](auto& in) { in.tapToToggle = false; }, "就绪 · 按住 右 Ctrl 说话", true},
        {"history writes failing while the model loads",
         [](auto& in) {
             in.historyWriteFailing = true;
             in.engineReady = false;
             in.engineStatusMessage = "加载语音模型…";
         },
         "历史无法保存", false},
        {"history writes failing in the temporary folder",
         [](auto& in) {
             in.historyWriteFailing = true;
             in.historyInTemporaryFolder = true;
         },
         "历史无法保存", false},
        {"history in the temporary folder, offline",
         [](auto& in) {
             in.historyInTemporaryFolder = true;
             in.isOnline = false;
         },
         "历史暂存在临时文件夹，下次启动时不再保留", false},
        {"history in the temporary folder until the full disk has room",
         [](auto& in) {
             in.historyInTemporaryFolder = true;
             // Changes only the wording of the temporary-folder line; it still counts as not
             // ready.
             in.historyWaitsForRoom = true;
         },
         "磁盘满了，历史先存在临时文件夹，有空间时移回", false},
    };
    for (const Case& c : cases) {
        // A fresh baseline for each case, so that one case's changes cannot leak into the next.
        SidebarFooter::Inputs inputs = allReady();
        c.change(inputs);
        EXPECT_EQ(SidebarFooter::text(inputs), c.text) << c.name;
        EXPECT_EQ(SidebarFooter::ready(inputs), c.ready) << c.name;
        // The expected value comes from the text: a retry is offered for the failed model and
        // refused in every other case, including the one that is still loading.
        EXPECT_EQ(SidebarFooter::offersRetry(inputs), c.text == "语音模型没装好") << c.name;
    }
}

TEST(SidebarFooter, TheKeyLabelFollowsTheCustomHotkeyAndFallsBackToTheTrigger) {
    FakeShellModel app;
    TarvishSettings settings = app.settings();
    // The trigger is set along with the custom hotkey, so the first check shows that the custom
    // one wins, and clearing it later uncovers this one.
    settings.trigger = HotkeyTrigger::rightOption;
    settings.customHotkey = Hotkey{49, Hotkey::control | Hotkey::option};
    app.setSettings(settings);
    const std::string custom = SidebarFooter::Inputs::of(app).keyLabel;
    EXPECT_EQ(custom, settings.customHotkey->label());
    settings.customHotkey.reset();
    app.setSettings(settings);
    // The trigger's label must equal that of key code 61 without modifiers. The extra parentheses
    // keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(SidebarFooter::Inputs::of(app).keyLabel, (Hotkey{61, 0}.label()));
}

// History has no sidebar entry of its own, so the page and the highlight are checked separately
// from the section that was set.
TEST(MainNavigation, NoSectionAndHistoryShowTheHomePageWithTheHomeEntryHighlighted) {
    struct Case {
        std::optional<SidebarSection> section;
        SidebarSection page;
        std::vector<SidebarSection> highlighted;
    };
    using S = SidebarSection;
    for (const Case& c : {Case{std::nullopt, S::home, {S::home}}, Case{S::home, S::home, {S::home}},
                          Case{S::history, S::home, {S::home}}, Case{S::dictionary, S::dictionary, {S::dictionary}},
                          Case{S::general, S::general, {S::general}}, Case{S::ai, S::ai, {S::ai}},
                          Case{S::privacy, S::privacy, {S::privacy}}}) {
        MainNavigation nav;
        nav.setSection(c.section);
        EXPECT_EQ(nav.current(), c.page);
        for (S item : {S::home, S::dictionary, S::general, S::ai, S::privacy}) { // the sidebar's entries
            // Entries that must stay unlit are checked too: for the history section, home is
            // expected to be selected and the other four are not.
            const bool expected = std::find(c.highlighted.begin(), c.highlighted.end(), item) != c.highlighted.end();
            EXPECT_EQ(nav.isSelected(item), expected) << toString(item) << " with " << (c.section ? toString(*c.section) : "none");
        }
    }
}

TEST(MainNavigation, RawValuesAreExactNames) {
    EXPECT_EQ(sidebarSectionFromString("history"), SidebarSection::history);
    EXPECT_EQ(sidebarSectionFromString("privacy"), SidebarSection::privacy);
    EXPECT_EQ(sidebarSectionFromString("History"), std::nullopt);
    EXPECT_EQ(sidebarSectionFromString(""), std::nullopt);
    EXPECT_EQ(toString(SidebarSection::ai), "ai");
}

// A MainView over a fake model, with counters for what it calls. The view is declared last and so
// destroyed first, while the model, the navigation and the counters its callbacks reach through
// this still exist. Only home and ai get a page factory.
struct Router {
    Router() {
        // Qt needs its application object before any widget is made, so the view is created in the
        // constructor body, after this call.
        testApplication();
        pages.home = [this](const PageHooks&) -> QWidget* {
            ++homesMade;
            return new QWidget;
        };
        pages.ai = [this](const PageHooks& hooks) -> QWidget* {
            // Calling the hook while the page is being built lets a test see, through raised, that
            // the factory received the window's own hooks.
            hooks.bringToFront();
            return new QWidget;
        };
        view = std::make_unique<MainView>(app, nav, pages, PageHooks{[] {}, [this] { ++raised; }});
    }
    FakeShellModel app;
    MainNavigation nav;
    MainPages pages;
    int homesMade = 0;
    int raised = 0;
    std::unique_ptr<MainView> view;
};

TEST(MainView, EachEntryBuildsItsPageAfreshButHomeAndHistoryShareOne) {
    Router router;
    // The view builds its first page during construction: no section is set yet, which means home.
    EXPECT_EQ(router.homesMade, 1);
    // A QPointer turns null when its widget is deleted, so the comparison below cannot pass by a
    // new page landing at the old address.
    QPointer<QWidget> home = router.view->page();
    router.nav.setSection(SidebarSection::history);
    EXPECT_EQ(router.view->page(), home) << "history is the home page, left as it is";
    EXPECT_EQ(router.homesMade, 1);

    // The click goes through the sidebar, and the next check shows that it changes the shared
    // navigation, not just the page.
    router.view->sidebar()->item(SidebarSection::ai)->click();
    EXPECT_EQ(router.nav.section(), SidebarSection::ai);
    EXPECT_EQ(router.raised, 1) << "the page got the window's hooks";
    auto* framed = dynamic_cast<SettingsPage*>(router.view->page());
    ASSERT_NE(framed, nullptr) << "settings content sits in the page frame";
    EXPECT_NE(framed->content(), nullptr);

    // Router registers no factory for this section, so the frame is expected with null content.
    router.nav.setSection(SidebarSection::privacy);
    auto* empty = dynamic_cast<SettingsPage*>(router.view->page());
    ASSERT_NE(empty, nullptr) << "a page not built yet is an empty frame";
    EXPECT_EQ(empty->content(), nullptr);

    router.view->sidebar()->item(SidebarSection::home)->click();
    // The count rises from 1 to 2 because ai and privacy were shown in between; the earlier move
    // from home to history left it at 1.
    EXPECT_EQ(router.homesMade, 2) << "coming back starts the home page from its initial state";
}

TEST(MainView, TheFooterFollowsTheModel) {
    Router router;
    SidebarFooterView& footer = *router.view->sidebar()->footer();
    router.app.microphone = 2;
    // Assigning the field announces nothing by itself; the signal is what makes the footer read
    // the model again.
    emit router.app.changed();
    EXPECT_EQ(footer.text().toStdString(), "需要授权（见「通用」）");
    EXPECT_FALSE(footer.ready());
}

} // namespace
