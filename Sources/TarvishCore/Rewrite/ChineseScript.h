#pragma once

#include <optional>
#include <string_view>

namespace tarvish {

// The script of Chinese output; stored by its text value ("simplified", "traditional").
enum class ChineseScript { simplified, traditional };

std::string_view toString(ChineseScript script);
std::optional<ChineseScript> chineseScriptFromString(std::string_view text);

} // namespace tarvish
