#pragma once

#include <QObject>

#include <optional>
#include <string>

namespace tarvish {

// The main window's pages, in sidebar order.
enum class SidebarSection { home, history, dictionary, general, ai, privacy };

// The page identifier as stored and passed around ("home", "history", …), and back; a string that is
// not exactly one of them gives no section.
std::string toString(SidebarSection section);
std::optional<SidebarSection> sidebarSectionFromString(const std::string& raw);
// The section's title, localised now.
std::string sectionTitle(SidebarSection section);

// Which page the main window shows.
class MainNavigation final : public QObject {
    Q_OBJECT
public:
    const std::optional<SidebarSection>& section() const { return section_; }
    void setSection(std::optional<SidebarSection> section) {
        if (section == section_) return;
        section_ = section;
        emit sectionChanged();
    }

    // The page on show: no section and `history` both mean the home page, which holds the history.
    SidebarSection current() const;
    // Whether the sidebar entry of `item` is highlighted.
    bool isSelected(SidebarSection item) const;

signals:
    void sectionChanged();

private:
    std::optional<SidebarSection> section_ = SidebarSection::home;
};

} // namespace tarvish
