#pragma once

#include "TarvishCore/Rewrite/ChineseScript.h"

#include <optional>
#include <string>
#include <vector>

namespace tarvish {

// The options of one dictation, derived from the settings.
struct EngineOptions {
    ChineseScript script = ChineseScript::simplified; // the script the prompts ask for
    std::vector<std::string> dictionary;              // for the prompt, the phonetic hints and the drift check
    bool useSecondEngine = true;                      // the second recognizer's transcript may be used
    bool rewriteEnabled = true;                       // any language-model request is made
    bool command = false; // a spoken instruction to apply to the selected text, not text to tidy
    std::optional<std::string> corrections; // the remembered-corrections section of the clean-up prompt

    bool operator==(const EngineOptions&) const = default;
};

} // namespace tarvish
