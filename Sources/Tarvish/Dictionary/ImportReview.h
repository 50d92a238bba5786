#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

// The candidates an import found, as the review sheet shows them, and the status of a running import.
struct ImportReview {
    struct Item {
        std::string term;
        std::string detail; // "出现 3 次" for scanned terms, empty for word lists
        bool selected = true;
        bool operator==(const Item&) const = default;
    };

    std::vector<Item> items;
    std::string title;
    bool isPresented = false;
    std::optional<std::string> working;

    std::size_t selectedCount() const;
    bool canAdd() const { return selectedCount() > 0; }
    std::string addButtonText() const;
    void selectAll(bool selected);
    // The ticked terms in list order.
    std::vector<std::string> chosenTerms() const;
};

} // namespace tarvish
