#pragma once

#include <QObject>

#include <optional>

namespace tarvish {

// The main window's pages, in sidebar order.
enum class SidebarSection { home, history, dictionary, general, ai, privacy };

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

signals:
    void sectionChanged();

private:
    std::optional<SidebarSection> section_ = SidebarSection::home;
};

} // namespace tarvish
