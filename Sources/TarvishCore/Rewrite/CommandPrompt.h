#pragma once

#include "TarvishCore/Rewrite/ChineseScript.h"
#include "TarvishCore/Rewrite/DictationContext.h"

#include <optional>
#include <string>
#include <string_view>

// The two texts of a spoken command: rewrite the selected text as the instruction says, or write new
// text for the cursor when nothing is selected.
namespace tarvish::CommandPrompt {

std::string system(ChineseScript script);

// `instruction`: the transcript of the spoken instruction; `secondary`: the second recognizer's
// transcript of it. Without a context the message holds only the instruction.
std::string user(std::string_view instruction, const std::optional<std::string_view>& secondary,
                 const std::optional<DictationContext>& context);

} // namespace tarvish::CommandPrompt
