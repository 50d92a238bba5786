#pragma once

#include "Tarvish/MainWindow/MainNavigation.h"

#include <QMainWindow>
#include <QWidget>

#include <functional>

class QStackedWidget;

namespace tarvish {

// What the main menu's items do beyond the standard editing and window actions.
struct MainMenuActions {
    std::function<void()> about;
    std::function<void()> checkForUpdates;
    std::function<void()> openSettings;
    std::function<void()> hide;
    std::function<void()> quit;
};

// The main menu: "Corvane", "编辑" and "窗口", with Ctrl shortcuts.
void makeMainMenu(QMainWindow& window, const MainMenuActions& actions);

// The main window: a frame of 1040 by 700 whose pages follow the navigation. Closing only hides it.
class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    MainWindow(MainNavigation& navigation, const MainMenuActions& menu, QWidget* parent = nullptr);
    // The page on screen.
    QWidget* currentPage() const;

private:
    void showSection();

    MainNavigation& navigation_;
    QStackedWidget* pages_;
};

} // namespace tarvish
