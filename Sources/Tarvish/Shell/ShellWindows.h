#pragma once

#include "Tarvish/MainWindow/MainNavigation.h"
#include "Tarvish/MainWindow/MainPages.h"

#include <QMainWindow>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace tarvish {

class MainView;
class ShellModel;

// What the main menu's items do beyond the standard editing and window actions.
struct MainMenuActions {
    std::function<void()> about;
    std::function<void()> checkForUpdates;
    // Why this build does not update itself: the item is disabled and says so.
    std::optional<std::string> updatesUnavailable;
    std::function<void()> openSettings;
    std::function<void()> hide;
    std::function<void()> quit;
};

// The main menu: "Corvane", "编辑" and "窗口", with Ctrl shortcuts.
void makeMainMenu(QMainWindow& window, const MainMenuActions& actions);

// The main window: 1040 by 700 of the sidebar and the page the navigation selects, under the main
// menu. Closing only hides it, or minimises it while `closingMinimises` says so.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(ShellModel& app, MainNavigation& navigation, MainPages pages, PageHooks hooks,
               const MainMenuActions& menu, QWidget* parent = nullptr);
    // The page on screen.
    QWidget* currentPage() const;
    MainView& view() const { return *view_; }

    std::function<bool()> closingMinimises;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    MainView* view_;
};

} // namespace tarvish
