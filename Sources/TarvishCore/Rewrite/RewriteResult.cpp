/*
 * Converts outcomes to and from their stored words through one table. History items hold these
 * words, so rewording an entry would leave saved items with a word the table no longer has.
 */
#include "TarvishCore/Rewrite/RewriteResult.h"

#include "TarvishCore/Support/EnumNames.h"

namespace tarvish {

namespace {
constexpr EnumNames<RewriteResult::Outcome, 4> names{{{
    {RewriteResult::Outcome::ok, "ok"},
    {RewriteResult::Outcome::retried, "retried"},
    {RewriteResult::Outcome::fallback, "fallback"},
    {RewriteResult::Outcome::skipped, "skipped"},
}}};
}

std::string_view toString(RewriteResult::Outcome outcome) { return names.name(outcome); }
std::optional<RewriteResult::Outcome> rewriteOutcomeFromString(std::string_view text) { return names.parse(text); }

} // namespace tarvish
