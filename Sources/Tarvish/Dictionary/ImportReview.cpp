/*
 * Answers the review sheet's questions from the items' ticks. Count, button text and chosen terms
 * are worked out from the ticks on each call, so they cannot drift apart.
 */
#include "Tarvish/Dictionary/ImportReview.h"

#include "TarvishCore/Support/Localization.h"

#include <algorithm>

namespace tarvish {

std::size_t ImportReview::selectedCount() const {
    return static_cast<std::size_t>(std::count_if(items.begin(), items.end(), [](const Item& item) { return item.selected; }));
}

std::string ImportReview::addButtonText() const {
    return L10n::tr("加入 %lld 个词", static_cast<std::int64_t>(selectedCount()));
}

void ImportReview::selectAll(bool selected) {
    for (auto& item : items) item.selected = selected;
}

// Copies the terms and leaves the items and their ticks as they were.
std::vector<std::string> ImportReview::chosenTerms() const {
    std::vector<std::string> terms;
    for (const auto& item : items)
        if (item.selected) terms.push_back(item.term);
    return terms;
}

} // namespace tarvish
