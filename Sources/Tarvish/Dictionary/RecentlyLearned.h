#pragma once

#include "TarvishCore/Storage/VocabularyMemory.h"
#include "TarvishCore/Support/Observers.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

class DictionaryApp;

// The terms the system learned by itself that are still in the dictionary, newest first. The list is
// worked out once per change of the application's settings or vocabulary and kept for the draws between.
class RecentlyLearned {
public:
    struct Row {
        std::string key;  // the vocabulary memory's key
        std::string term; // as the dictionary writes it
        TermOrigin origin;
    };

    static constexpr std::size_t collapsedRows = 8;
    static constexpr std::size_t limit = 200;

    explicit RecentlyLearned(DictionaryApp& app);

    const std::vector<Row>& learned() const;
    // The rows on show: the first eight unless expanded.
    std::vector<Row> rows() const;
    std::string countText() const;
    bool showsToggle() const;
    std::string toggleText() const;
    bool showAll() const { return showAll_; }
    void toggle() { showAll_ = !showAll_; }
    // Removes every dictionary entry equal to the term in any letter case.
    void remove(const std::string& term);

    // The month and day of a learned date in the user's locale.
    static std::string dateText(VocabularyMemory::Date date);
    // The last evidence text, shown under the term; empty when there is none.
    static std::string evidenceLine(const TermOrigin& origin);
    static std::string tooltip(const TermOrigin& origin);

private:
    DictionaryApp& app_;
    bool showAll_ = false;
    mutable std::optional<std::vector<Row>> learned_;
    Observers<>::Subscription changes_;
};

} // namespace tarvish
