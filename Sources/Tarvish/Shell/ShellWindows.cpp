/*
 * Builds the main window: a MainView as the central widget, a menu bar above it and a close
 * handler that may minimise instead of closing. The constructor creates the view, then calls
 * makeMainMenu, and only then sizes the window, because the size includes the menu bar's height.
 * Menu callbacks are copied into the items, so the MainMenuActions passed in need not outlive the
 * call.
 */
#include "Tarvish/Shell/ShellWindows.h"

#include "Tarvish/MainWindow/MainView.h"

#include "TarvishCore/Support/Localization.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QMenuBar>

namespace tarvish {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// An empty `run` leaves an item that can be chosen and does nothing. The menu is the connection's
// context, so the copied callback goes away with the menu.
QAction* item(QMenu& menu, const std::string& title, std::function<void()> run, QKeySequence key = {}) {
    QAction* action = menu.addAction(qt(title));
    action->setShortcut(key);
    QObject::connect(action, &QAction::triggered, &menu, [run = std::move(run)] {
        if (run) run();
    });
    return action;
}

// The editing items act on the widget with the keyboard focus.
void edit(const char* slot) {
    // The slot is looked up by name at run time: a focused widget without one, such as a button
    // asked to "undo", is left as it is, and so is everything when nothing has the focus.
    if (QWidget* focused = QApplication::focusWidget()) QMetaObject::invokeMethod(focused, slot);
}

} // namespace

void makeMainMenu(QMainWindow& window, const MainMenuActions& actions) {
    QMenuBar* bar = window.menuBar();
    QMenu* app = bar->addMenu(QStringLiteral("Corvane"));
    item(*app, L10n::tr("关于Corvane"), actions.about);
    QAction* check = item(*app, L10n::tr("检查更新…"), actions.checkForUpdates);
    if (actions.updatesUnavailable) {
        check->setEnabled(false);
        check->setToolTip(qt(*actions.updatesUnavailable));
        // Qt menus show no tooltips unless told to, so without this the reason for the disabled
        // item would stay invisible.
        app->setToolTipsVisible(true);
    }
    app->addSeparator();
    item(*app, L10n::tr("设置…"), actions.openSettings, QKeySequence(Qt::CTRL | Qt::Key_Comma));
    app->addSeparator();
    item(*app, L10n::tr("隐藏Corvane"), actions.hide, QKeySequence(Qt::CTRL | Qt::Key_H));
    app->addSeparator();
    item(*app, L10n::tr("退出Corvane"), actions.quit, QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* editing = bar->addMenu(qt(L10n::tr("编辑")));
    item(*editing, L10n::tr("撤销"), [] { edit("undo"); }, QKeySequence(Qt::CTRL | Qt::Key_Z));
    item(*editing, L10n::tr("重做"), [] { edit("redo"); }, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    editing->addSeparator();
    item(*editing, L10n::tr("剪切"), [] { edit("cut"); }, QKeySequence(Qt::CTRL | Qt::Key_X));
    item(*editing, L10n::tr("拷贝"), [] { edit("copy"); }, QKeySequence(Qt::CTRL | Qt::Key_C));
    item(*editing, L10n::tr("粘贴"), [] { edit("paste"); }, QKeySequence(Qt::CTRL | Qt::Key_V));
    item(*editing, L10n::tr("全选"), [] { edit("selectAll"); }, QKeySequence(Qt::CTRL | Qt::Key_A));

    QMenu* windows = bar->addMenu(qt(L10n::tr("窗口")));
    // Goes through closeEvent, so this item too minimises while `closingMinimises` says so.
    item(*windows, L10n::tr("关闭"), [&window] { window.close(); }, QKeySequence(Qt::CTRL | Qt::Key_W));
    item(*windows, L10n::tr("最小化"), [&window] { window.showMinimized(); }, QKeySequence(Qt::CTRL | Qt::Key_M));
}

MainWindow::MainWindow(ShellModel& app, MainNavigation& navigation, MainPages pages, PageHooks hooks,
                       const MainMenuActions& menu, QWidget* parent)
    : QMainWindow(parent), view_(new MainView(app, navigation, std::move(pages), std::move(hooks), this)) {
    setWindowTitle(QStringLiteral("Corvane"));
    setCentralWidget(view_);
    makeMainMenu(*this, menu);
    // With a menu bar 25 pixels high the window opens at 1040 by 725, which leaves the view its
    // full 700.
    resize(1040, 700 + menuBar()->sizeHint().height());
    setMaximumSize(1600, 1400 + menuBar()->sizeHint().height());
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (closingMinimises && closingMinimises()) {
        // An accepted close event would hide the window; ignoring it keeps the window open so that
        // it can be minimised. An unset `closingMinimises` counts as false.
        event->ignore();
        showMinimized();
        return;
    }
    QMainWindow::closeEvent(event);
}

QWidget* MainWindow::currentPage() const { return view_->page(); }

} // namespace tarvish
