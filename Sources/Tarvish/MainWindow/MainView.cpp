/*
 * Lays the sidebar and a page area over the backdrop and swaps the page whenever the navigation
 * reports another section. A change runs through `route`, which compares it with the page on show,
 * drops that page and has `makePage` build the next from the makers handed in. The navigation is
 * held by reference and has to outlive the view; the makers and hooks are kept here because they
 * are called at each change.
 */
#include "Tarvish/MainWindow/MainView.h"

#include "Tarvish/DesignSystem/DS.h"
#include "Tarvish/DesignSystem/SkyBackdrop.h"
#include "Tarvish/Dictionary/DictionaryTab.h"
#include "Tarvish/MainWindow/SettingsPage.h"
#include "Tarvish/MainWindow/Sidebar.h"
#include "TarvishCore/Support/Localization.h"

#include <QHBoxLayout>
#include <QStackedLayout>

namespace tarvish {

namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

// Calling an empty `std::function` throws, so a maker that is not set gives null, which leaves the
// page frame's card empty.
QWidget* made(const MainPages::Make& make, const PageHooks& hooks) { return make ? make(hooks) : nullptr; }

// A settings page's content in the frame with the section's title.
QWidget* framed(SidebarSection section, const std::string& subtitle, QWidget* content) {
    return new SettingsPage(qt(sectionTitle(section)), qt(subtitle), content);
}

} // namespace

MainView::MainView(ShellModel& app, MainNavigation& nav, MainPages pages, PageHooks hooks, QWidget* parent)
    : QWidget(parent), nav_(nav), pages_(std::move(pages)), hooks_(std::move(hooks)) {
    setMinimumSize(minimumContentSize);
    auto* layers = new QStackedLayout(this);
    layers->setStackingMode(QStackedLayout::StackAll);
    auto* front = new QWidget(this);
    auto* row = new QHBoxLayout(front);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = new Sidebar(app, nav_, front);
    row->addWidget(sidebar_);
    pageArea_ = new QWidget(front);
    auto* area = new QHBoxLayout(pageArea_);
    area->setContentsMargins(0, 0, 0, 0);
    row->addWidget(pageArea_, 1);
    layers->addWidget(front);
    layers->addWidget(new SkyBackdrop(this));
    // The backdrop is the later sibling and would otherwise lie over the sidebar and the page.
    front->raise();
    connect(&nav_, &MainNavigation::sectionChanged, this, &MainView::route);
    // The signal reports changes alone, so the first page has to be asked for here.
    route();
}

void MainView::route() {
    const SidebarSection current = nav_.current();
    // Between `home` and `history` the home page stays as it is.
    if (shown_ == current) return;
    shown_ = current;
    // The change may come from a handler inside the old page, so that page is deleted once control
    // is back in the event loop.
    if (page_) page_->deleteLater();
    page_ = makePage(current);
    pageArea_->layout()->addWidget(page_);
}

QWidget* MainView::makePage(SidebarSection section) {
    switch (section) {
    case SidebarSection::home:
    case SidebarSection::history:
        // Home falls back to an empty frame both without a maker and when the maker returns null.
        if (QWidget* home = made(pages_.home, hooks_)) return home;
        return new SettingsPage(qt(L10n::tr("说话，就是打字。")), {}, nullptr);
    case SidebarSection::dictionary:
        return new SettingsPage(qt(DictionaryTab::title()), qt(DictionaryTab::subtitle()), made(pages_.dictionary, hooks_));
    case SidebarSection::general: return framed(section, L10n::tr("快捷键、麦克风、外观和权限"), made(pages_.general, hooks_));
    case SidebarSection::ai: return framed(section, L10n::tr("去掉口头禅和改口，补上标点"), made(pages_.ai, hooks_));
    case SidebarSection::privacy: return framed(section, L10n::tr("发送什么、保存什么，由你决定"), made(pages_.privacy, hooks_));
    }
    return nullptr;
}

} // namespace tarvish
