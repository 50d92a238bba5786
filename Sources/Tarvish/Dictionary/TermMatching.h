#pragma once

#include <string>

namespace tarvish::TermMatching {

// Letter case ignored under the user's locale; accents still count.
bool containsIgnoringCase(const std::string& term, const std::string& fragment);
bool equalIgnoringCase(const std::string& a, const std::string& b);
// Exact, with canonically equivalent spellings counted as equal.
bool canonicallyEqual(const std::string& a, const std::string& b);
// Without spaces and tabs at either end; line breaks stay.
std::string trimmedOfSpaces(const std::string& text);

} // namespace tarvish::TermMatching
