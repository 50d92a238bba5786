#pragma once

#include "Tarvish/Dictionary/RecentlyLearned.h"
#include "Tarvish/Dictionary/TermImports.h"

#include "TarvishCore/Storage/VocabularyMemory.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

class DictionaryApp;

// The dictionary page: what is typed into its fields and sheets and the note of the last export.
// Terms are read from the application each time they are asked for, and written only through it.
class DictionaryTabModel {
public:
    struct TermEntry {
        std::string term;
        std::optional<TermOrigin> origin;
    };

    DictionaryTabModel(DictionaryApp& app, MainThreadExecutor& main, TermImports::Sources sources,
                       TermImports::Background background);

    DictionaryApp& app() { return app_; }
    RecentlyLearned& recentlyLearned() { return recentlyLearned_; }
    TermImports& imports() { return imports_; }

    std::string newTerm;
    std::string query;
    std::string linkText;
    std::string pasteText;
    bool showLinks = false;
    bool showPaste = false;

    // Appends the typed terms not yet present, as added by hand, and empties the field.
    bool canAdd() const;
    void add();

    // The terms matching the query (spaces around it ignored, letter case too), in stored order.
    std::vector<TermEntry> filtered() const;
    std::string countText() const;
    bool dictionaryEmpty() const;
    // The line under the search field when a search matches nothing; none otherwise.
    std::optional<std::string> noMatchText() const;
    // Removes every entry equal to the term; one differing in letter case stays.
    void remove(const std::string& term);

    bool canExport() const { return !dictionaryEmpty(); }
    // Writes the whole dictionary as it is now to `file`, with ".csv" added when the name lacks it; a
    // failure is kept as the page's note.
    void exportCSV(std::filesystem::path file);
    const std::optional<std::string>& exportNote() const { return exportNote_; }
    // The proposed name of the export file.
    static std::string exportFileName();

    // The link sheet's import: closes it and reads the links; the text stays for another try.
    void importLinks();
    // The paste sheet's import: closes it, reviews the list and empties the text.
    void importPasted();
    static bool linkSheetCanImport(const std::string& text);
    static bool pasteSheetCanImport(const std::string& text);

private:
    DictionaryApp& app_;
    RecentlyLearned recentlyLearned_;
    TermImports imports_;
    std::optional<std::string> exportNote_;
};

} // namespace tarvish
