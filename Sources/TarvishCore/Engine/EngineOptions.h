#pragma once

#include "TarvishCore/Rewrite/ChineseScript.h"

#include <optional>
#include <string>
#include <vector>

namespace tarvish {

// The options of one dictation, derived from the settings.
struct EngineOptions {
    ChineseScript script = ChineseScript::simplified;
    std::vector<std::string> dictionary;
    bool useSecondEngine = false;
    bool rewriteEnabled = false;
    bool command = false;
    std::optional<std::string> corrections; // the remembered-corrections section of the clean-up prompt

    bool operator==(const EngineOptions&) const = default;
};

} // namespace tarvish
