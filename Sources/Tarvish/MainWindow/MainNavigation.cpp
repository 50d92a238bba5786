/*
 * Ties each sidebar section to its stored identifier and title through one constant table, and
 * works out which page and entry stand for the section that is set. Lookups by section index the
 * table, the lookup by string scans it. `history` stays in the stored value but is treated as
 * `home` when the page and the highlight are chosen.
 */
#include "Tarvish/MainWindow/MainNavigation.h"

#include "TarvishCore/Support/Localization.h"

#include <array>
#include <utility>

namespace tarvish {

namespace {

struct SectionFacts {
    SidebarSection section;
    const char* raw;
    const char* title;
};

constexpr std::array<SectionFacts, 6> sections{{
    {SidebarSection::home, "home", L10n::noop("首页")},
    {SidebarSection::history, "history", L10n::noop("历史")},
    {SidebarSection::dictionary, "dictionary", L10n::noop("词典")},
    {SidebarSection::general, "general", L10n::noop("通用")},
    {SidebarSection::ai, "ai", L10n::noop("整理服务")},
    {SidebarSection::privacy, "privacy", L10n::noop("隐私")},
}};

// The enumerator's value is the index, so the table needs one entry per section in the enum's
// order: `dictionary` is 2 and finds the third entry.
const SectionFacts& facts(SidebarSection section) { return sections[static_cast<std::size_t>(section)]; }

} // namespace

std::string toString(SidebarSection section) { return facts(section).raw; }

std::optional<SidebarSection> sidebarSectionFromString(const std::string& raw) {
    for (const SectionFacts& entry : sections)
        if (raw == entry.raw) return entry.section;
    return std::nullopt;
}

std::string sectionTitle(SidebarSection section) { return L10n::tr(facts(section).title); }

SidebarSection MainNavigation::current() const {
    if (!section_ || *section_ == SidebarSection::history) return SidebarSection::home;
    return *section_;
}

bool MainNavigation::isSelected(SidebarSection item) const {
    // With `history` set, both `history` and `home` answer true.
    if (section_.value_or(SidebarSection::home) == item) return true;
    return item == SidebarSection::home && section_ == SidebarSection::history;
}

} // namespace tarvish
