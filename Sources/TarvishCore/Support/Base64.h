#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvish::Base64 {

std::string encode(std::string_view bytes);
// The URL- and file-name-safe alphabet ("-" and "_" for "+" and "/") without padding.
std::string encodeURLSafe(std::string_view bytes);
// Nothing when the text is not standard, padded base64.
std::optional<std::string> decode(std::string_view text);

} // namespace tarvish::Base64
