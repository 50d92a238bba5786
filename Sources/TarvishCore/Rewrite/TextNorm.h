#pragma once

#include <string>
#include <string_view>

namespace tarvish::TextNorm {

// The common form for comparing texts regardless of case, width, punctuation and spacing:
// NFKC, lower case, then only the letters, marks and digits (general categories L, M, N).
std::string normalized(std::string_view text);

} // namespace tarvish::TextNorm
