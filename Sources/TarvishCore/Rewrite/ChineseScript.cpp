#include "TarvishCore/Rewrite/ChineseScript.h"

#include "TarvishCore/Support/EnumNames.h"

namespace tarvish {

namespace {
constexpr EnumNames<ChineseScript, 2> names{{{
    {ChineseScript::simplified, "simplified"},
    {ChineseScript::traditional, "traditional"},
}}};
}

std::string_view toString(ChineseScript script) { return names.name(script); }
std::optional<ChineseScript> chineseScriptFromString(std::string_view text) { return names.parse(text); }

} // namespace tarvish
