#pragma once

#include "TarvishCore/Rewrite/ChineseScript.h"
#include "TarvishCore/Rewrite/DictationContext.h"
#include "TarvishCore/Rewrite/PhoneticHints.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The two texts of a clean-up request: the system prompt with the rules (and the user's dictionary and
// remembered corrections), and the user message with the surroundings of the cursor, phonetic hints
// and the transcript between tags. Everything from the user or the screen is neutralised first.
namespace tarvish::RewritePrompt {

// Characters of each text field of the context that a prompt may carry.
inline constexpr std::size_t contextBudget = 1500;

// `twoHypotheses`: the user message carries two transcripts of the same audio. `corrections`: the
// remembered-corrections section, appended unchanged when given (even empty).
std::string system(ChineseScript script, const std::vector<std::string>& dictionary, bool twoHypotheses,
                   const std::optional<std::string_view>& corrections);

// `secondary`: the second recognizer's transcript of the same audio.
std::string user(std::string_view primary, const std::optional<std::string_view>& secondary,
                 const std::optional<DictationContext>& context, const std::vector<PhoneticHints::Hint>& hints);

// The dictation looks like code: a code editor or terminal has the focus, a coding site is open, or the
// text holds two or more code words.
bool looksLikeCode(std::string_view text, const std::optional<DictationContext>& context);

} // namespace tarvish::RewritePrompt
