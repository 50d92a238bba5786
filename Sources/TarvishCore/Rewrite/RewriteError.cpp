/*
 * Composes the text shown to the user once, while an error is built, and keeps the raw kind,
 * status and message beside it for code that has to decide something. The factories share one
 * private constructor; kinds that have no HTTP reply carry status 0.
 */
#include "TarvishCore/Rewrite/RewriteError.h"

#include "TarvishCore/Support/Localization.h"

namespace tarvish {

namespace {

// Case-sensitive, so "Daily limit" would not match. The shown text and isDailyLimit() both rest on
// this test and therefore agree.
bool mentionsDailyLimit(const std::string& message) {
    return message.find("daily limit") != std::string::npos || message.find("per-day") != std::string::npos;
}

std::string networkPrefix() { return L10n::tr("网络错误"); }
std::string quotaMessage() { return L10n::tr("今天的整理额度用完了"); }

std::string describe(RewriteError::Kind kind, int status, const std::string& message) {
    switch (kind) {
    case RewriteError::Kind::http:
        if (status == 401 || status == 403) return L10n::tr("API key 无效或已失效");
        if (status == 402) return L10n::tr("整理服务账户余额不足");
        // A 429 whose message says "100 requests per-day" gets the quota text; any other wording
        // asks for a short wait.
        if (status == 429)
            return mentionsDailyLimit(message) ? quotaMessage() : L10n::tr("请求太频繁，稍后再试");
        return L10n::tr("改写服务出错（%lld）：%@", std::int64_t{status}, message);
    case RewriteError::Kind::network:
    case RewriteError::Kind::timeout: return L10n::tr("%@：%@", networkPrefix(), message);
    case RewriteError::Kind::notConfigured: return L10n::tr("还没有配置 API key");
    case RewriteError::Kind::refused: return L10n::tr("改写服务拒绝了这段内容");
    }
    // Reached only with a value that is no enumerator.
    return {};
}

} // namespace

// The base class is initialised before the members, so describe() reads the message before it is
// moved away.
RewriteError::RewriteError(Kind kind, int status, std::string message)
    : UserFacingError(describe(kind, status, message)), kind_(kind), status_(status), message_(std::move(message)) {}

bool RewriteError::isDailyLimit() const {
    return kind_ == Kind::http && status_ == 429 && mentionsDailyLimit(message_);
}

RewriteError RewriteError::http(int status, const std::string& message) { return {Kind::http, status, message}; }
RewriteError RewriteError::network(const std::string& message) { return {Kind::network, 0, message}; }
RewriteError RewriteError::timeout(const std::string& message) { return {Kind::timeout, 0, message}; }
RewriteError RewriteError::notConfigured() { return {Kind::notConfigured, 0, {}}; }
RewriteError RewriteError::refused() { return {Kind::refused, 0, {}}; }

} // namespace tarvish
