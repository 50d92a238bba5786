#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Small pieces shared by the prompt builders.
namespace tarvish::PromptText {

// Lines joined by single line feeds, with none after the last.
std::string joinedLines(const std::vector<std::string>& lines);

// "<tag>" + content + "</tag>".
std::string tagged(std::string_view tag, std::string_view content);

// The field is present and holds at least one character.
inline bool holdsText(const std::optional<std::string>& field) { return field && !field->empty(); }

} // namespace tarvish::PromptText
