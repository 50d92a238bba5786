#pragma once

#include "TarvishCore/Storage/VocabularyMemory.h"

#include <optional>
#include <string>

namespace tarvish::OriginBadge {

// The short label naming how a term came into the dictionary.
std::string label(TermOrigin::Source source);
// Term rows show a badge only for terms the system learned by itself.
bool shownInTermRow(const std::optional<TermOrigin>& origin);

} // namespace tarvish::OriginBadge
