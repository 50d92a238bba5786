/*
 * Converts the script to its stored text and back; the match is exact, and any other text gives
 * nothing, leaving the fallback to the caller.
 */
#include "TarvishCore/Rewrite/ChineseScript.h"

namespace tarvish {

std::string_view toString(ChineseScript script) {
    switch (script) {
    case ChineseScript::simplified: return "simplified";
    case ChineseScript::traditional: return "traditional";
    }
    return "simplified";
}

std::optional<ChineseScript> chineseScriptFromString(std::string_view text) {
    if (text == "simplified") return ChineseScript::simplified;
    if (text == "traditional") return ChineseScript::traditional;
    return std::nullopt;
}

} // namespace tarvish
