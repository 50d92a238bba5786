#pragma once

#include <string>
#include <string_view>

namespace tarvish {

// The bytes read as UTF-8, with every ill-formed sequence replaced by U+FFFD (one replacement per
// maximal ill-formed subpart, as Unicode recommends).
std::string repairedUTF8(std::string_view bytes);

} // namespace tarvish
