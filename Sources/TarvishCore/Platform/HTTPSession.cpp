/*
 * Finds a header by exact, case-sensitive name; the first of any duplicates wins.
 */
#include "TarvishCore/Platform/HTTPSession.h"

namespace tarvish {

std::string HTTPResponseHead::header(const std::string& lowercaseName) const {
    for (const auto& [name, value] : headers)
        if (name == lowercaseName) return value;
    return {};
}

} // namespace tarvish
