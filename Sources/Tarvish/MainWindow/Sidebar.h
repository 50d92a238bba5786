#pragma once

#include "Tarvish/MainWindow/MainNavigation.h"

#include <QAbstractButton>
#include <QWidget>

class QLabel;
class QPushButton;

namespace tarvish {

class ShellModel;
class ToneLabel;

// The product's mark: six rounded bars of a level meter, spanning the whole box.
class BrandMark final : public QWidget {
public:
    explicit BrandMark(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One sidebar entry: its symbol and title, highlighted while its page is on show.
class NavItem final : public QAbstractButton {
public:
    NavItem(SidebarSection section, MainNavigation& nav, QWidget* parent = nullptr);

    SidebarSection section() const { return section_; }
    bool hovering() const { return hovering_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    SidebarSection section_;
    MainNavigation& nav_;
    bool hovering_ = false;
};

// The status line at the foot of the sidebar: a green or orange dot and the first obstacle.
class SidebarFooterView final : public QWidget {
public:
    explicit SidebarFooterView(ShellModel& app, QWidget* parent = nullptr);

    QString text() const;
    bool ready() const { return ready_; }
    // The help to bring a missing speech model by hand, as the first-run wizard gives it; for tests.
    QPushButton& byHandButton() { return *byHand_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();
    void showByHandHelp();

    ShellModel& app_;
    ToneLabel* text_;
    QPushButton* retry_;
    QPushButton* byHand_;
    bool ready_ = false;
};

// The window's left column: the brand row, the entries of the pages and the status line.
class Sidebar final : public QWidget {
public:
    Sidebar(ShellModel& app, MainNavigation& nav, QWidget* parent = nullptr);

    NavItem* item(SidebarSection section) const;
    SidebarFooterView* footer() const { return footer_; }

    static constexpr int fixedWidth = 210;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<NavItem*> items_;
    SidebarFooterView* footer_;
};

} // namespace tarvish
