/*
 * Maps a term's origin to its badge text and decides whether a term row shows one.
 */
#include "Tarvish/Dictionary/OriginBadge.h"

#include "TarvishCore/Support/Localization.h"

namespace tarvish::OriginBadge {

std::string label(TermOrigin::Source source) {
    switch (source) {
    case TermOrigin::Source::imported: return L10n::tr("导入");
    case TermOrigin::Source::manual: return L10n::tr("手动添加");
    case TermOrigin::Source::edit: return L10n::tr("你改过");
    case TermOrigin::Source::context: return L10n::tr("上下文里写过");
    case TermOrigin::Source::usage: return L10n::tr("常说");
    }
    // Reached only by a value outside the named sources.
    return {};
}

bool shownInTermRow(const std::optional<TermOrigin>& origin) {
    // A term without a recorded origin gets no badge; the test must come before origin is
    // dereferenced.
    return origin && TermOrigin::isLearned(origin->source);
}

} // namespace tarvish::OriginBadge
