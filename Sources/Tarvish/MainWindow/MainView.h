#pragma once

#include "Tarvish/MainWindow/MainNavigation.h"
#include "Tarvish/MainWindow/MainPages.h"

#include <QWidget>

#include <optional>

namespace tarvish {

class ShellModel;
class Sidebar;

// The main window's content: the sidebar beside the page of the current section, on the sky backdrop.
class MainView final : public QWidget {
public:
    MainView(ShellModel& app, MainNavigation& nav, MainPages pages, PageHooks hooks, QWidget* parent = nullptr);

    // The page on show.
    QWidget* page() const { return page_; }
    Sidebar* sidebar() const { return sidebar_; }

    static constexpr QSize minimumContentSize{900, 600};

private:
    void route();
    QWidget* makePage(SidebarSection section);

    MainNavigation& nav_;
    MainPages pages_;
    PageHooks hooks_;
    Sidebar* sidebar_;
    QWidget* pageArea_;
    QWidget* page_ = nullptr;
    std::optional<SidebarSection> shown_;
};

} // namespace tarvish
