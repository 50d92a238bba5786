/*
 * Reduces the ways a clean-up can fall short to one comparable value with its text already
 * localised. Failed requests come in as exceptions through of(); the outcomes that are no
 * exception have factories of their own.
 */
#include "TarvishCore/Rewrite/RewriteFailure.h"

#include "TarvishCore/Rewrite/RewriteError.h"
#include "TarvishCore/Support/Localization.h"

namespace tarvish {

namespace {

// Mapped by name because the two enumerations number their kinds differently: http is 0 there and
// 1 here.
RewriteFailure::Kind kindOf(RewriteError::Kind kind) {
    switch (kind) {
    case RewriteError::Kind::http: return RewriteFailure::Kind::http;
    case RewriteError::Kind::network: return RewriteFailure::Kind::network;
    case RewriteError::Kind::timeout: return RewriteFailure::Kind::timeout;
    case RewriteError::Kind::notConfigured: return RewriteFailure::Kind::notConfigured;
    case RewriteError::Kind::refused: return RewriteFailure::Kind::refused;
    }
    return RewriteFailure::Kind::other;
}

} // namespace

RewriteFailure RewriteFailure::of(const std::exception& error) {
    // Needs a reference to the thrown object itself; a copy made as std::exception would end up as
    // `other`.
    if (const auto* rewrite = dynamic_cast<const RewriteError*>(&error))
        return {kindOf(rewrite->kind()), rewrite->status(), rewrite->isDailyLimit(), rewrite->description()};
    const std::string text = error.what();
    return {Kind::other, 0, false, text.empty() ? "error" : text};
}

RewriteFailure RewriteFailure::offline() { return {Kind::offline, 0, false, L10n::tr("没有网络")}; }
RewriteFailure RewriteFailure::emptyReply() { return {Kind::emptyReply, 0, false, L10n::tr("整理服务没有返回内容")}; }
RewriteFailure RewriteFailure::partial() {
    return {Kind::partial, 0, false, L10n::tr("部分内容整理失败，已用原文代替")};
}

} // namespace tarvish
