// The main window on a private X display: the home page over a real application model with Chinese
// history, light and dark, left as screenshots in the build folder; and a copied entry on the real X11
// clipboard, marked as sensitive.

#include "AppModelHarness.h"
#include "Support/FakeShell.h"
#include "EnglishInterface.h"
#include "InterfaceLanguages.h"
#include "TextFit.h"
#include "Tarvish/DesignSystem/Appearance.h"
#include "Tarvish/DesignSystem/Labels.h"
#include "Tarvish/MainWindow/HistoryPlayer.h"
#include "Tarvish/MainWindow/HistoryRow.h"
#include "Tarvish/MainWindow/HistoryRowControls.h"
#include "Tarvish/MainWindow/HomeModel.h"
#include "Tarvish/MainWindow/HomeView.h"
#include "Tarvish/MainWindow/MainView.h"
#include "Tarvish/MainWindow/Sidebar.h"
#include "Tarvish/Shell/AppShellModel.h"
#include "Tarvish/TestApplication.h"
#include "TarvishCore/Platform/Linux/X11Clipboard.h"
#include "TarvishCore/Platform/SoundOutput.h"
#include "TarvishCore/Storage/HistoryStore.h"

#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>

using namespace tarvish;
using namespace tarvish::testing;
using namespace std::chrono_literals;

namespace {

struct Window {
    Window() {
        testApplication();
        model = &home.start();
        home.settle([&] { return !model->maintaining() && model->storage(); });
        const auto now = std::chrono::system_clock::now();
        add("A", "明天下午三点在三号会议室开会，记得带上季度报告。", "明天下午三点 在三号会议室开会 记得带上季度报告", now - 5min,
            "ok", "文本编辑器", 1);
        add("B", "把这段话翻译成英文，然后发给王经理。", "把这段话翻译成英文 然后发给王经理", now - 40min, "raw-error",
            std::nullopt, 0);
        add("C", "嗯，那个，我们下周再说吧。", "嗯 那个 我们下周再说吧", now - 26h, "cancelled", "终端", -1);
        shell = std::make_unique<AppShellModel>(*model, home.main);
        MainPages pages;
        pages.home = [this](const PageHooks&) -> QWidget* {
            return new HomeView(std::make_unique<HomeModel>(*model, home.main, [](Task task) { task(); }), player);
        };
        view = std::make_unique<MainView>(*shell, nav, pages, PageHooks{[] {}, [] {}});
        view->resize(1040, 700);
        view->move(0, 0);
        view->show();
        settle();
    }
    ~Window() { Appearance::shared().setMode(AppearanceMode::system); }

    void add(const std::string& id, const std::string& text, const std::string& raw,
             std::chrono::system_clock::time_point at, const std::string& outcome,
             std::optional<std::string> app, int rating) {
        HistoryItem item;
        item.id = id;
        item.createdAt = at;
        item.text = text;
        item.rawText = raw;
        item.outcome = outcome;
        item.appName = std::move(app);
        item.latencySeconds = 1.26;
        item.rating = rating;
        if (id == "A") item.audioFile = model->history().saveAudio(std::vector<float>(24000, 0.1f), id); // kept audio
        model->history().add(item);
    }
    void settle() {
        for (int round = 0; round < 5; ++round) {
            home.main.runUntilIdle();
            spinEventLoop(40);
        }
    }
    HomeView& homePage() { return *dynamic_cast<HomeView*>(view->page()); }
    void screenshot(const QString& name) {
        settle();
        QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(view->frameGeometry()).save(
            screenshotFolder() + "/" + name + ".png");
    }

    AppModelHarness home;
    AppModel* model = nullptr;
    std::unique_ptr<AppShellModel> shell;
    MainNavigation nav;
    HistoryPlayer player{systemSoundOutput(), SystemClock::shared(), home.main};
    std::unique_ptr<MainView> view;
};

TEST(MainWindowScreen, HomePageLightAndDark) {
    Window window;
    ASSERT_NE(window.homePage().row("A"), nullptr);
    EXPECT_EQ(window.homePage().model().items().size(), 3u);
    window.homePage().row("C")->model().thumbsDown(); // rated -1: clicking again clears it
    window.settle();
    // The tips' key names, "右 Ctrl" + "Shift", are words: no key cap is cut short.
    int keycaps = 0;
    for (QWidget* child : window.homePage().findChildren<QWidget*>())
        if (auto* keycap = dynamic_cast<Keycap*>(child); keycap && keycap->isVisible()) {
            ++keycaps;
            EXPECT_GE(keycap->width(), keycap->sizeHint().width()) << keycap->text().toStdString();
        }
    EXPECT_EQ(keycaps, 4);
    for (AppearanceMode mode : {AppearanceMode::light, AppearanceMode::dark}) {
        Appearance::shared().setMode(mode);
        window.screenshot(QStringLiteral("main-window-home-") + (mode == AppearanceMode::dark ? "dark" : "light"));
    }
    window.homePage().searchField().setText(QStringLiteral("没有这种话"));
    window.settle();
    EXPECT_TRUE(window.homePage().emptyLine().isVisible());
    EXPECT_TRUE(descendants<HistoryRow>(window.homePage()).isEmpty()) << "the rows of the earlier list are gone";
    window.screenshot(QStringLiteral("main-window-search-empty-dark"));
}

// What the screen shows once the history's rows have come in over many turns, grown and shrunk, is the
// window as a whole repaint draws it: the list redraws only what changed, and leaves nothing stale.
TEST(MainWindowScreen, TheHistoryAsItFillsInIsDrawnAsTheWholeWindow) {
    Window window;
    const auto now = std::chrono::system_clock::now();
    for (int index = 0; index < 40; ++index) {
        std::string text = "第 " + std::to_string(index) + " 条：明天下午三点开会";
        if (index % 3 == 0) text += "，记得带上季度报告，会后把纪要发给王经理，再约下周的时间，顺便订好会议室和投影仪。";
        window.add("N" + std::to_string(index), text, text, now - std::chrono::seconds(index), "ok", std::nullopt, 0);
    }
    const auto drawnAsAWhole = [&](const QString& name) {
        window.settle();
        const QImage shown =
            QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(window.view->geometry()).convertToFormat(QImage::Format_RGB32);
        const QImage whole = window.view->grab().toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shown.size(), whole.size());
        int differing = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QRgb a = shown.pixel(x, y), b = whole.pixel(x, y);
                if (std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 12) ++differing;
            }
        if (differing > 0) {
            shown.save(screenshotFolder() + "/" + name + "-shown.png");
            whole.save(screenshotFolder() + "/" + name + "-whole.png");
        }
        EXPECT_EQ(differing, 0) << name.toStdString() << ": pixels on screen that a whole repaint draws otherwise";
    };
    window.homePage().model().reload(); // the new entries come in above the three already listed
    drawnAsAWhole(QStringLiteral("history-filled-in"));
    window.homePage().searchField().setText(QStringLiteral("第 39"));
    drawnAsAWhole(QStringLiteral("history-narrowed"));
    // A row that opens and closes its raw transcript grows and shrinks the section under it, its width
    // unchanged.
    HistoryRow* row = window.homePage().row("N39");
    ASSERT_NE(row, nullptr);
    row->model().setHovering(true);
    row->model().thumbsDown();
    ASSERT_TRUE(row->model().showsRawPanel());
    drawnAsAWhole(QStringLiteral("history-row-grown"));
    row->model().thumbsDown();
    drawnAsAWhole(QStringLiteral("history-row-shrunk"));
    window.homePage().searchField().clear();
    window.settle();
    auto* scroll = window.homePage().findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    drawnAsAWhole(QStringLiteral("history-scrolled-to-the-end"));
}

// With no audio server to reach, the row of a kept recording says at once that it cannot play, rather
// than stay "playing" at 0:00. No other test of this program plays sound, so the output never meets
// a server.
TEST(MainWindowScreen, ARecordingThatCannotPlaySaysSoOnItsRow) {
    ::setenv("PULSE_SERVER", "unix:/nonexistent/corvane-test", 1);
    Window window;
    HistoryRow* row = window.homePage().row("A");
    ASSERT_NE(row, nullptr);
    ASSERT_NE(row->playButton(), nullptr);
    row->playButton()->click();
    ASSERT_TRUE(window.home.settle([&] { return window.player.unplayableID() == "A"; }, 10s));
    window.settle();
    EXPECT_EQ(window.player.playingID(), std::nullopt);
    EXPECT_EQ(row->playButton()->text().toStdString(), "无法播放");
    EXPECT_EQ(row->playButton()->toolTip().toStdString(), "没能播放录音：没有可用的声音输出");
    window.screenshot(QStringLiteral("main-window-home-unplayable-light"));
}

// Background learning adds a term while the user edits an entry: the row stays as it is.
TEST(MainWindowScreen, AnOpenEditorAndItsDraftSurviveASettingsChange) {
    Window window;
    HistoryRow* row = window.homePage().row("A");
    ASSERT_NE(row, nullptr);
    row->model().choose("编辑");
    window.settle();
    ASSERT_TRUE(row->model().editing());
    auto* draft = row->findChild<QPlainTextEdit*>();
    ASSERT_TRUE(draft);
    draft->setPlainText(QStringLiteral("明天下午四点开会"));
    window.home.edit([](TarvishSettings& settings) { settings.dictionary.push_back("Kubernetes"); });
    window.home.edit([](TarvishSettings& settings) { settings.learnFromEdits = !settings.learnFromEdits; });
    window.settle();
    ASSERT_EQ(window.homePage().row("A"), row) << "the row is updated in place";
    EXPECT_TRUE(row->model().editing());
    EXPECT_TRUE(draft->isVisible());
    EXPECT_EQ(draft->toPlainText().toStdString(), "明天下午四点开会");
    EXPECT_EQ(row->model().draft(), "明天下午四点开会");
}

// The home page's small texts stay on one line at the window's default size, in both languages: the
// edit hint beside the editor's buttons and the note beside the history's heading.
TEST(MainWindowScreen, TheEditHintAndTheHistoryNoteFitOnOneLineInBothLanguages) {
    for (const bool inEnglish : {false, true}) {
        std::optional<EnglishInterface> english;
        if (inEnglish) english.emplace();
        Window window;
        window.home.edit([](TarvishSettings& settings) { settings.learnFromEdits = true; });
        window.settle();
        HistoryRow* row = window.homePage().row("A");
        ASSERT_NE(row, nullptr);
        row->model().choose(HistoryRowModel::editTitle);
        window.settle();
        for (const char* source : {"把识别错的地方改对，Corvane会记住正确写法", "只保存在这台电脑上"}) {
            const QString text = QString::fromStdString(L10n::tr(source));
            QLabel* shown = nullptr;
            for (auto* label : window.homePage().findChildren<QLabel*>())
                if (label->text() == text && label->isVisible()) shown = label;
            ASSERT_NE(shown, nullptr) << text.toStdString();
            const QFontMetrics metrics(shown->font());
            EXPECT_LT(shown->height(), 2 * metrics.lineSpacing()) << "one line: " << text.toStdString();
            EXPECT_GE(shown->width(), metrics.horizontalAdvance(text)) << "not cut: " << text.toStdString();
        }
        window.screenshot(QStringLiteral("main-window-home-editing-") + (inEnglish ? "en" : "zh"));
    }
}

// A successful re-clean gives the entry a new outcome; the row's badges follow it.
TEST(MainWindowScreen, BadgesFollowTheEntry) {
    Window window;
    window.home.edit([](TarvishSettings& settings) { settings.provider = ProviderKind::proxy; }); // can re-clean
    window.settle();
    HistoryRow* row = window.homePage().row("B");
    ASSERT_NE(row, nullptr);
    const auto badges = [&] {
        QStringList shown;
        for (auto* badge : descendants<Badge>(*row))
            if (badge->isVisibleTo(row)) shown << badge->text();
        return shown;
    };
    EXPECT_EQ(badges(), QStringList{QStringLiteral("未整理")});
    window.model->history().updateText("B", "把这段话翻译成英文，然后发给王经理。", "redone");
    window.homePage().model().reload();
    window.settle();
    ASSERT_EQ(window.homePage().row("B"), row);
    EXPECT_TRUE(badges().isEmpty());
}

// The sensitive mark is checked by another program, as a clipboard manager would see it.
// Another program holding the database's write lock makes the next history write fail.
TEST(MainWindowScreen, TheSidebarSaysWhenTheHistoryCannotBeSaved) {
    Window window;
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((window.home.support / "History" / "history.sqlite").c_str(), &other), SQLITE_OK);
    sqlite3_busy_timeout(other, 5000); // the start's own read of the history may hold it a moment
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    window.add("LOST", "这一条存不进去", "这一条存不进去", std::chrono::system_clock::now(), "raw", std::nullopt, 0);
    sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    ASSERT_TRUE(spinEventLoopUntil([&] {
        window.home.main.runUntilIdle();
        return window.model->historyWriteFailure().has_value();
    }));
    window.screenshot("main-window-history-failing");
    EXPECT_EQ(window.view->sidebar()->footer()->text(), "历史无法保存");
}

TEST(MainWindowScreen, CopiedTextIsMarkedSensitiveOnTheX11Clipboard) {
    Window window;
    HistoryRow* row = window.homePage().row("A");
    ASSERT_NE(row, nullptr);
    row->model().copy();
    const auto ask = [](const QStringList& arguments) {
        QProcess xclip;
        xclip.start(QStringLiteral("/usr/bin/xclip"), arguments);
        spinEventLoopUntil([&] { return xclip.state() == QProcess::NotRunning; }, 5000);
        return QString::fromUtf8(xclip.readAllStandardOutput());
    };
    const QString targets = ask({"-selection", "clipboard", "-t", "TARGETS", "-o"});
    EXPECT_TRUE(targets.contains(QString::fromLatin1(X11Clipboard::sensitiveHintTarget))) << targets.toStdString();
    EXPECT_EQ(ask({"-selection", "clipboard", "-t", X11Clipboard::sensitiveHintTarget, "-o"}).toStdString(),
              X11Clipboard::sensitiveHintValue);
    EXPECT_EQ(ask({"-selection", "clipboard", "-t", "UTF8_STRING", "-o"}).toStdString(), row->model().item().text);
    EXPECT_TRUE(row->model().copied());
}

// A speech model that could not be downloaded: the sidebar's line offers a retry and the wizard's help to
// bring the model by hand, in a box whose addresses can be copied; in both languages and schemes.
TEST(MainWindowScreen, TheSidebarOffersTheHelpToBringAMissingModelByHand) {
    testApplication();
    for (const bool english : {false, true}) {
        std::optional<EnglishInterface> interface;
        if (english) interface.emplace();
        FakeShellModel app;
        app.ready = false;
        app.failed = true;
        app.statusMessage = L10n::tr("找不到下载服务器，这台电脑可能没有联网。连上网络后点「重试」，已下载的部分会保留。");
        for (const auto mode : {AppearanceMode::light, AppearanceMode::dark}) {
            Appearance::shared().setMode(mode);
            QWidget window;
            window.setFixedSize(Sidebar::fixedWidth, 120);
            auto* footer = new SidebarFooterView(app, &window);
            footer->setGeometry(0, 0, Sidebar::fixedWidth, 120);
            window.show();
            spinEventLoop(100);
            const QString name = QString("sidebar-model-missing-") + (english ? "en" : "zh") +
                                 (mode == AppearanceMode::dark ? "-dark" : "-light");
            window.grab().save(screenshotFolder() + "/" + name + ".png");
            ASSERT_TRUE(footer->byHandButton().isVisible());
            const auto* line = footer->findChild<QLabel*>();
            ASSERT_TRUE(line);
            EXPECT_TRUE(line->toolTip().contains(QString::fromStdString(app.speechModelHelp()))) << "its tooltip gives it too";
            footer->byHandButton().click();
            spinEventLoop(100);
            auto* box = window.findChild<QMessageBox*>();
            ASSERT_TRUE(box);
            EXPECT_EQ(box->informativeText().toStdString(), app.speechModelHelp());
            EXPECT_TRUE(box->textInteractionFlags() & Qt::TextSelectableByMouse);
            box->grab().save(screenshotFolder() + "/" + name + "-help.png");
            box->close();
            spinEventLoop(50);
        }
    }
    Appearance::shared().setMode(AppearanceMode::system);
}

// The sidebar of the main window at its default size, with a speech model that could not be installed:
// the footer's line and its two buttons stand whole, in each language.
// The main window at its default size with an empty home page, shown, for its sidebar's footer.
struct FooterWindow {
    explicit FooterWindow(FakeShellModel& app) : view(app, nav, pagesWithAnEmptyHome(), PageHooks{[] {}, [] {}}) {
        view.resize(1040, 700);
        view.show();
        spinEventLoop(200);
    }
    static MainPages pagesWithAnEmptyHome() {
        MainPages pages;
        pages.home = [](const PageHooks&) -> QWidget* { return new QWidget; };
        return pages;
    }
    MainNavigation nav;
    MainView view;
};

TEST(MainWindowScreen, TheSidebarFooterOfAMissingModelStandsWholeInTheMainWindow) {
    testApplication();
    for (const ShownLanguage language : shownLanguages) {
        const InterfaceIn interface(language);
        FakeShellModel app;
        app.ready = false;
        app.failed = true;
        FooterWindow window(app);
        MainView& view = window.view;
        SidebarFooterView& footer = *view.sidebar()->footer();
        ASSERT_TRUE(footer.byHandButton().isVisible());
        EXPECT_EQ(footer.text().toStdString(), L10n::tr("语音模型没装好"));
        EXPECT_EQ(cutTexts(footer).join("\n").toStdString(), "") << code(language);
        const QRect line = footer.findChild<QLabel*>()->geometry();
        for (const QWidget* button : footer.findChildren<QPushButton*>())
            EXPECT_GE(button->y(), line.bottom()) << "the buttons stay under the line, " << code(language);
        view.grab(QRect(0, 500, Sidebar::fixedWidth, 200))
            .save(screenshotFolder() + "/main-window-sidebar-model-missing-" + code(language) + ".png");
    }
}

// However its history is kept, the footer's line stands whole above the window's bottom edge.
TEST(MainWindowScreen, TheSidebarFooterOfAHistoryInATemporaryFolderStandsWhole) {
    testApplication();
    struct Case {
        const char* name;
        bool failing, waitsForRoom;
    };
    for (const Case& c : {Case{"temporary", false, false}, Case{"waiting-for-room", false, true},
                          Case{"failing-temporary", true, false}}) {
        for (const ShownLanguage language : shownLanguages) {
            SCOPED_TRACE(std::string(c.name) + " " + code(language));
            const InterfaceIn interface(language);
            FakeShellModel app;
            app.historyTemporary = true;
            app.historyWaitsForRoomToo = c.waitsForRoom;
            app.historyFailing = c.failing;
            FooterWindow window(app);
            MainView& view = window.view;
            SidebarFooterView& footer = *view.sidebar()->footer();
            EXPECT_EQ(cutTexts(footer).join("\n").toStdString(), "");
            view.grab(QRect(0, 500, Sidebar::fixedWidth, 200))
                .save(screenshotFolder() + "/main-window-sidebar-history-" + c.name + "-" + code(language) + ".png");
        }
    }
}

} // namespace
