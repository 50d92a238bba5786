#pragma once

#include <optional>
#include <string_view>

namespace tarvish {

// The Chinese script of the text that is inserted.
enum class ChineseScript { simplified, traditional };

std::string_view toString(ChineseScript script);
std::optional<ChineseScript> chineseScriptFromString(std::string_view text);

} // namespace tarvish
