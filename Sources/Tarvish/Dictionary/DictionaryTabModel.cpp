/*
 * Turns the page's typed strings into changes of the application's dictionary and reads the list
 * back from there. No terms are cached: filtered(), countText() and noMatchText() look at the
 * current settings on each call. Changes go out through addTerms() or setSettings().
 */
#include "Tarvish/Dictionary/DictionaryTabModel.h"

#include "Tarvish/Dictionary/DictionaryApp.h"
#include "Tarvish/Dictionary/DictionaryCSV.h"
#include "Tarvish/Dictionary/TermMatching.h"
#include "TarvishCore/Storage/DictionaryImport.h"
#include "TarvishCore/Support/AsciiCase.h"
#include "TarvishCore/Support/Localization.h"

#include <QString>

namespace tarvish {

DictionaryTabModel::DictionaryTabModel(DictionaryApp& app, MainThreadExecutor& main, TermImports::Sources sources,
                                       TermImports::Background background)
    : app_(app), recentlyLearned_(app), imports_(app, main, std::move(sources), std::move(background)) {}

bool DictionaryTabModel::canAdd() const { return !TermMatching::trimmedOfSpaces(newTerm).empty(); }

void DictionaryTabModel::add() {
    app_.addTerms(DictionaryImport::parse(newTerm), TermOrigin::Source::manual, {});
    newTerm.clear();
}

std::vector<DictionaryTabModel::TermEntry> DictionaryTabModel::filtered() const {
    // A query of " ku " is cut to "ku" and finds "Kubernetes"; one of spaces alone lists
    // everything.
    const std::string fragment = TermMatching::trimmedOfSpaces(query);
    std::vector<TermEntry> entries;
    for (const auto& term : app_.settings().dictionary) {
        if (fragment.empty() || TermMatching::containsIgnoringCase(term, fragment))
            entries.push_back({term, app_.origin(term)});
    }
    return entries;
}

std::string DictionaryTabModel::countText() const {
    return L10n::tr("%lld 个词条", static_cast<std::int64_t>(app_.settings().dictionary.size()));
}

bool DictionaryTabModel::dictionaryEmpty() const { return app_.settings().dictionary.empty(); }

std::optional<std::string> DictionaryTabModel::noMatchText() const {
    // An empty dictionary gets no such line, since the page shows its own hint for that case.
    if (dictionaryEmpty() || !filtered().empty()) return std::nullopt;
    return L10n::tr("没有匹配的词条，换个关键词试试。");
}

void DictionaryTabModel::remove(const std::string& term) {
    // Works on a copy and hands it back whole, as setSettings() takes complete settings.
    auto settings = app_.settings();
    std::erase_if(settings.dictionary,
                  [&](const std::string& entry) { return TermMatching::canonicallyEqual(entry, term); });
    app_.setSettings(settings);
}

void DictionaryTabModel::exportCSV(std::filesystem::path file) {
    // "terms.CSV" keeps its name, while "terms.txt" becomes "terms.txt.csv": += appends to the
    // name and replaces nothing.
    if (asciiLowercased(file.extension().string()) != ".csv") file += ".csv";
    // The result replaces the note of the previous export.
    exportNote_ = DictionaryCSV::write(file, app_.settings().dictionary);
}

std::string DictionaryTabModel::exportFileName() { return L10n::tr("Corvane词典.csv"); }

void DictionaryTabModel::importLinks() {
    showLinks = false;
    imports_.importFromLinks(linkText);
}

void DictionaryTabModel::importPasted() {
    showPaste = false;
    imports_.importPasted(pasteText);
    pasteText.clear();
}

bool DictionaryTabModel::linkSheetCanImport(const std::string& text) {
    // Matches "https" too, as it contains "http".
    return text.find("http") != std::string::npos;
}

bool DictionaryTabModel::pasteSheetCanImport(const std::string& text) {
    // QString::trimmed() also strips Unicode spaces such as the full-width one, so a text of
    // nothing else is refused.
    return !QString::fromStdString(text).trimmed().isEmpty();
}

} // namespace tarvish
