// The dictionary page on a real X server (scripts/test-env/with-xvfb.sh) in a window of the main window's
// size: the page with terms, learned terms and a running import, the review sheet and the two text
// sheets, light and dark, and a long dictionary whose rows are built as they are scrolled to. The pictures are
// left in the build folder (Tests/Tarvish/screenshots).
#include "FakeDictionaryApp.h"
#include "Support/ManualExecutor.h"
#include "Tarvish/DesignSystem/Appearance.h"
#include "Tarvish/DesignSystem/Fonts.h"
#include "Tarvish/Dictionary/DictionarySheets.h"
#include "Tarvish/Dictionary/DictionaryTab.h"
#include "Tarvish/Dictionary/TermRows.h"
#include "TestApplication.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>

namespace tarvish {
namespace {

using testing::FakeDictionaryApp;
using testing::screenshotFolder;
using testing::spinEventLoop;
using Source = TermOrigin::Source;

// Grabs the whole screen and cuts the area out of it, so a sheet lying over the page is in the
// picture too, which rendering one widget would not give. The area is in screen coordinates and
// the windows must already be drawn.
void screenshot(const QString& name, const QRect& area) {
    QGuiApplication::primaryScreen()->grabWindow(0).toImage().copy(area).save(screenshotFolder() + "/" + name + ".png");
}

// Dates the origin whole days back from now, so the terms have different ages.
TermOrigin origin(Source source, int daysAgo, std::vector<std::string> evidence = {}) {
    return {source, std::chrono::system_clock::now() - std::chrono::hours(24 * daysAgo), std::move(evidence)};
}

class DictionaryScreenTest : public ::testing::Test {
protected:
    // Qt needs its application object before the first widget exists, so that call comes first.
    // The members below are already initialised when this body runs. Origins and learned terms are
    // keyed by the lower-case form, "github" for "GitHub".
    DictionaryScreenTest() {
        testing::testApplication();
        app->current.dictionary = dictionary;
        app->origins["github"] = origin(Source::edit, 1);
        app->origins["grafana"] = origin(Source::usage, 3);
        app->origins["张伟"] = origin(Source::manual, 5);
        app->learned = {{"github", origin(Source::edit, 1, {"把 github 改成 GitHub", "提交到 GitHub 上"})},
                        {"grafana", origin(Source::usage, 3, {"看一下 Grafana 的面板"})}};
    }

    // Window and page in the setting of one test. The window is held by value and owns its labels
    // and the page as Qt children, so the bare page pointer is valid as long as this object and
    // must not be deleted by hand.
    struct PageWindow {
        PageWindow(std::shared_ptr<DictionaryApp> app, testing::ManualExecutor& main, std::deque<Task>& background) {
            window.resize(760, 720);
            auto* column = new QVBoxLayout(&window);
            column->setContentsMargins(6, 26, 6, 0);
            column->setSpacing(4);
            auto* title = new QLabel(QString::fromStdString(DictionaryTab::title()), &window);
            title->setFont(systemFont(22, FontWeight::bold));
            title->setContentsMargins(26, 0, 26, 0);
            auto* subtitle = new QLabel(QString::fromStdString(DictionaryTab::subtitle()), &window);
            subtitle->setFont(calloutFont());
            subtitle->setContentsMargins(26, 0, 26, 0);
            column->addWidget(title);
            column->addWidget(subtitle);
            TermImports::Sources sources;
            // Stands in for reading a folder and ignores the path and both limits. Supabase is
            // named four times, Prometheus and Kubernetes three times each; Kubernetes is already
            // in the fixture's dictionary, so the review is expected to offer only the other two.
            sources.folderTexts = [](const std::filesystem::path&, std::size_t, std::size_t) {
                return std::vector<std::string>{"on Kubernetes and Kubernetes and Kubernetes",
                                                "and Prometheus, Prometheus, Prometheus", "on Supabase and Supabase and Supabase and Supabase"};
            };
            // Background work is put in the test's queue instead of being run, so an import stays
            // under way until runBackground(). The queue is captured by reference and has to
            // outlive the page.
            page = new DictionaryTab(std::move(app), main, sources,
                                     [&background](Task task) { background.push_back(std::move(task)); }, &window);
            column->addWidget(page, 1);
            window.move(0, 0);
            window.show();
        }
        QWidget window;
        DictionaryTab* page;
    };

    // Runs the queued work in order, then the answers posted to the main executor. A task is moved
    // out and popped before it runs, so it may queue further tasks, and the loop picks those up.
    // Work queued by one of the main executor's answers waits for the next call.
    void runBackground() {
        while (!background.empty()) {
            auto task = std::move(background.front());
            background.pop_front();
            task();
        }
        main.runUntilIdle();
    }

    // Constant, so that a test which has changed the fake's dictionary can start again from the
    // same seven terms.
    const std::vector<std::string> dictionary{"Kubernetes", "张伟", "GitHub", "Grafana", "Tarvish", "Foo, Inc.", "语音识别"};
    std::shared_ptr<FakeDictionaryApp> app = std::make_shared<FakeDictionaryApp>();
    testing::ManualExecutor main;
    std::deque<Task> background;
};

// Finds an entry by its exact text and gives null when the menu has none, so a test can also check
// that an entry is absent.
QAction* menuEntry(QMenu& menu, const QString& text) {
    for (auto* action : menu.actions())
        if (action->text() == text) return action;
    return nullptr;
}

TEST_F(DictionaryScreenTest, PageSheetsAndReviewLightAndDark) {
    for (AppearanceMode mode : {AppearanceMode::light, AppearanceMode::dark}) {
        Appearance::shared().setMode(mode);
        const QString scheme = mode == AppearanceMode::dark ? "dark" : "light";
        // The light pass adds Supabase to the fake's dictionary. Without this reset the dark pass
        // would find it known already and the review would not offer it.
        app->current.dictionary = dictionary;
        PageWindow window(app, main, background);
        // The import's work waits in the background queue, so the picture below shows the page
        // with the import still running.
        window.page->model().imports().importFromFolder("/home/me/Notes");
        spinEventLoop(300);
        screenshot("dictionary-page-" + scheme, window.window.frameGeometry());

        runBackground();
        spinEventLoop(300);
        // The cast gives null both when no sheet is open and when another kind is, so the
        // assertion covers the two.
        auto* review = dynamic_cast<ImportReviewSheet*>(window.page->sheet());
        ASSERT_TRUE(review);
        std::vector<std::string> shown;
        for (const auto& item : window.page->model().imports().review.items) shown.push_back(item.term);
        ASSERT_EQ(shown, (std::vector<std::string>{"Supabase", "Prometheus"}));
        ASSERT_EQ(review->checkBoxes().size(), 2u);
        // Unticking Prometheus has to reach the button's count, which falls from two to one, and
        // later the addition itself, which carries Supabase alone.
        review->checkBoxes()[1]->setChecked(false);
        spinEventLoop(100);
        EXPECT_EQ(review->addButton().text(), "加入 1 个词");
        // The union of both frames keeps the whole sheet in the picture even where it reaches past
        // the window.
        screenshot("dictionary-review-" + scheme, review->frameGeometry().united(window.window.frameGeometry()));
        review->addButton().click();
        spinEventLoop(100);
        EXPECT_EQ(app->additions.back().terms, std::vector<std::string>{"Supabase"});
        EXPECT_EQ(app->additions.back().source, Source::imported);
        EXPECT_FALSE(window.page->model().imports().review.isPresented);

        window.page->showLinkSheet();
        spinEventLoop(200);
        auto* links = dynamic_cast<TextSheet*>(window.page->sheet());
        ASSERT_TRUE(links);
        EXPECT_FALSE(links->importButton().isEnabled());
        // The sheet opens with its button off; text holding a link switches it on at once, without
        // a turn of the event loop.
        links->editor().setPlainText("https://docs.example/d/1\nhttps://example.com/wiki");
        EXPECT_TRUE(links->importButton().isEnabled());
        spinEventLoop(100);
        screenshot("dictionary-links-" + scheme, links->frameGeometry().united(window.window.frameGeometry()));
        // Closing the sheet without importing keeps what was typed: the model still holds both
        // lines.
        links->reject();
        spinEventLoop(100);
        EXPECT_EQ(window.page->model().linkText, "https://docs.example/d/1\nhttps://example.com/wiki");

        window.page->showPasteSheet();
        spinEventLoop(200);
        auto* paste = dynamic_cast<TextSheet*>(window.page->sheet());
        ASSERT_TRUE(paste);
        paste->editor().setPlainText("Claude Code\nJSONL, iCloud");
        spinEventLoop(100);
        screenshot("dictionary-paste-" + scheme, paste->frameGeometry().united(window.window.frameGeometry()));
        paste->reject();
        spinEventLoop(100);
    }
    // The appearance is shared by the whole process, so the tests that follow get the system's
    // mode back.
    Appearance::shared().setMode(AppearanceMode::system);
}

TEST_F(DictionaryScreenTest, EmptyDictionaryTypingSearchAndTheMenu) {
    app->current.dictionary.clear();
    app->learned.clear();
    PageWindow window(app, main, background);
    spinEventLoop(200);
    auto& menu = window.page->importMenu();
    // The menu is not opened; the signal is sent by hand so that the entries take their state from
    // the dictionary. It is sent again further down, after terms were added, before the export
    // entry is looked at once more.
    emit menu.aboutToShow();
    EXPECT_FALSE(menuEntry(menu, "导出为 CSV…")->isEnabled());
    EXPECT_EQ(menuEntry(menu, "从 Typeless 导入…"), nullptr) << "that application keeps no history on this computer";
    EXPECT_TRUE(menuEntry(menu, "粘贴词表…")->isEnabled());
    screenshot("dictionary-empty-light", window.window.frameGeometry());

    // The whole text goes in with one insert and only Return is a key press. Both kinds of comma
    // split it, giving three terms.
    window.page->addField().insert(QStringLiteral("Kubernetes, 张伟，GitHub"));
    QTest::keyClick(&window.page->addField(), Qt::Key_Return);
    spinEventLoop(100);
    EXPECT_EQ(app->current.dictionary, (std::vector<std::string>{"Kubernetes", "张伟", "GitHub"}));
    EXPECT_TRUE(window.page->addField().text().isEmpty());
    emit menu.aboutToShow();
    EXPECT_TRUE(menuEntry(menu, "导出为 CSV…")->isEnabled());

    // Trimmed and compared without case, "hub" matches "GitHub" and neither of the other two
    // terms.
    QTest::keyClicks(&window.page->searchField(), " hub ");
    spinEventLoop(100);
    // The rows are plain widgets to the meta-object system, so they are told apart by their C++ type.
    std::vector<TermRow*> visible;
    for (auto* widget : window.page->findChildren<QWidget*>())
        if (auto* row = dynamic_cast<TermRow*>(widget); row && row->isVisible()) visible.push_back(row);
    ASSERT_EQ(visible.size(), 1u);
    EXPECT_FALSE(visible[0]->deleteButton().isVisible());

    // A search that matches nothing says so under the field.
    window.page->searchField().clear();
    QTest::keyClicks(&window.page->searchField(), "Kafka");
    spinEventLoop(100);
    bool said = false;
    // The line is looked for among all visible labels, since a hidden label with the same text
    // would not be seen by the user.
    for (auto* label : window.page->findChildren<QLabel*>())
        said |= label->isVisible() && label->text() == "没有匹配的词条，换个关键词试试。";
    EXPECT_TRUE(said);
    screenshot("dictionary-no-match-light", window.window.frameGeometry());
}

TEST_F(DictionaryScreenTest, ALongDictionaryBuildsItsRowsAsTheyAreScrolledTo) {
    app->current.dictionary.clear();
    for (int i = 0; i < 1000; ++i) app->current.dictionary.push_back("Term" + std::to_string(i));
    PageWindow window(app, main, background);
    spinEventLoop(100);
    // Counts the rows that exist and are shown. Qt calls a widget visible even when it is scrolled
    // out of the viewport, so this measures how many rows were built, not how many fit in the
    // window.
    const auto built = [&] {
        std::vector<TermRow*> rows;
        for (auto* widget : window.page->findChildren<QWidget*>())
            if (auto* row = dynamic_cast<TermRow*>(widget); row && row->isVisible()) rows.push_back(row);
        return rows;
    };
    EXPECT_LT(built().size(), 1000u) << "only the first rows at first";
    auto* scroll = window.page->findChild<QScrollArea*>();
    ASSERT_TRUE(scroll);
    // Newly built rows make the content taller, so the maximum is read afresh on each turn. The
    // cap of 50 turns lets a page that stops building rows fail the count below instead of looping
    // for ever.
    for (int i = 0; i < 50 && built().size() < 1000; ++i) {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        spinEventLoop(20);
    }
    EXPECT_EQ(built().size(), 1000u) << "every term can be scrolled to";
    EXPECT_EQ(window.page->model().countText(), "1000 个词条");

    // The rows are counted again after a search, so matches must appear without scrolling, and
    // rows that do not match must no longer be shown.
    QTest::keyClicks(&window.page->searchField(), "term99");
    spinEventLoop(100);
    EXPECT_EQ(built().size(), 11u) << "Term99 and Term990 to Term999";
}

TEST_F(DictionaryScreenTest, DeletingATermFarDownTheListKeepsTheViewWhereItWas) {
    app->current.dictionary.clear();
    for (int i = 0; i < 400; ++i) app->current.dictionary.push_back("Term" + std::to_string(i));
    PageWindow window(app, main, background);
    spinEventLoop(100);
    // Takes a row's first label as its term and compares the whole text, so "Term25" is not
    // mistaken for "Term250". Null means that the row is not built or not shown.
    const auto rowOf = [&](const QString& term) -> TermRow* {
        for (auto* row : testing::descendants<TermRow>(*window.page))
            if (row->isVisible() && row->findChild<QLabel*>()->text() == term) return row;
        return nullptr;
    };
    auto* bar = window.page->findChild<QScrollArea*>()->verticalScrollBar();
    // Term250 has no row at first; jumping to the end again and again builds rows until it has
    // one.
    for (int i = 0; i < 20 && !rowOf("Term250"); ++i) {
        bar->setValue(bar->maximum());
        spinEventLoop(20);
    }
    TermRow* doomed = rowOf("Term250");
    ASSERT_TRUE(doomed);
    // The jumps leave the view at the end of what is built. There, a shorter list would lower the
    // bar's maximum and move the view by itself, so the view is first brought back to the row to
    // be deleted.
    window.page->findChild<QScrollArea*>()->ensureWidgetVisible(doomed);
    spinEventLoop(50);
    const int position = bar->value();
    // At position 0 a view that jumps to the top would go unnoticed.
    ASSERT_GT(position, 0);
    // The addresses of a row before and a row after the deleted one are kept. Finding the same
    // objects afterwards shows that the list was not rebuilt; the old pointers are only compared,
    // not used.
    TermRow* first = rowOf("Term0");
    TermRow* next = rowOf("Term251");
    doomed->deleteButton().click();
    spinEventLoop(100);
    EXPECT_EQ(app->current.dictionary.size(), 399u);
    EXPECT_FALSE(rowOf("Term250"));
    EXPECT_EQ(rowOf("Term0"), first) << "the other rows stay as they are";
    EXPECT_EQ(rowOf("Term251"), next);
    EXPECT_EQ(bar->value(), position) << "the view stays where the user was";
}

TEST_F(DictionaryScreenTest, AddIsOffOnceReturnHasAddedTheTerms) {
    PageWindow window(app, main, background);
    QPushButton* add = nullptr;
    // The button is picked out by its label among all the buttons of the page.
    for (auto* button : window.page->findChildren<QPushButton*>())
        if (button->text() == "添加") add = button;
    ASSERT_TRUE(add);
    QTest::keyClicks(&window.page->addField(), "Supabase");
    EXPECT_TRUE(add->isEnabled());
    QTest::keyClick(&window.page->addField(), Qt::Key_Return);
    EXPECT_EQ(app->current.dictionary.back(), "Supabase");
    EXPECT_TRUE(window.page->addField().text().isEmpty());
    // The event loop is not spun between Return and this check, so the button has to follow the
    // emptied field within the key press itself.
    EXPECT_FALSE(add->isEnabled());
}

} // namespace
} // namespace tarvish
