/*
 * Converts models to and from their stored text through a single table, so the two directions
 * cannot disagree; a new model needs its entry here.
 */
#include "TarvishCore/Rewrite/RewriteModel.h"

#include "TarvishCore/Support/EnumNames.h"

namespace tarvish {

namespace {
constexpr EnumNames<RewriteModel, 2> names{{{
    {RewriteModel::sonnet, "claude-sonnet-5-5"},
    {RewriteModel::haiku, "claude-haiku-5-5"},
}}};
}

std::string_view toString(RewriteModel model) { return names.name(model); }
std::optional<RewriteModel> rewriteModelFromString(std::string_view text) { return names.parse(text); }

} // namespace tarvish
