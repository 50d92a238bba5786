#pragma once

#include <cstddef>
#include <string_view>

namespace tarvish::EditLearner {

// Unit-cost edit distance between two texts, counted in characters compared exactly.
std::size_t levenshtein(std::string_view a, std::string_view b);

} // namespace tarvish::EditLearner
