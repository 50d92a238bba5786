#include "TarvishCore/Engine/EditLearner.h"

#include "TarvishCore/Support/UnicodeText.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace tarvish::EditLearner {

std::size_t levenshtein(std::string_view a, std::string_view b) {
    const std::vector<std::string_view> from = UnicodeText::characters(a);
    const std::vector<std::string_view> to = UnicodeText::characters(b);
    if (from.empty()) return to.size();
    if (to.empty()) return from.size();
    std::vector<std::size_t> previous(to.size() + 1);
    std::vector<std::size_t> current(to.size() + 1);
    std::iota(previous.begin(), previous.end(), std::size_t{0});
    for (std::size_t i = 1; i <= from.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= to.size(); ++j) {
            std::size_t substitution = previous[j - 1] + (from[i - 1] == to[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous[to.size()];
}

} // namespace tarvish::EditLearner
