/*
 * Rewrites one built-in sample sentence through the given rewriter and condenses the outcome into
 * a single line of text: the back-end's name, the seconds taken and the result, a warning, or the
 * error's own message.
 */
#include "Tarvish/Settings/ConnectionTest.h"

#include "TarvishCore/Rewrite/RewritePrompt.h"
#include "TarvishCore/Rewrite/Rewriter.h"
#include "TarvishCore/Support/Localization.h"

namespace tarvish::ConnectionTest {

namespace {

std::string oneDecimal(double seconds) { return L10n::decimal(seconds, 1); }

} // namespace

std::string run(Rewriter& rewriter) {
    const std::string system = RewritePrompt::system(ChineseScript::simplified, {}, false, std::nullopt);
    const std::string sample = L10n::tr("嗯测试一下呃这个连接");
    const std::string user = RewritePrompt::user(sample, std::nullopt, std::nullopt, {});
    try {
        const RewriteResult result = rewriter.rewrite(system, user, sample, true, {}, std::nullopt);
        const auto backend = rewriter.backend();
        // The back-end may be absent, and an empty name then stands in the success line.
        const std::string name = backend ? label(*backend) : std::string();
        // A fallback comes back as an ordinary result and not as an exception, so it has to be
        // sorted out before the success line.
        if (result.outcome == RewriteResult::Outcome::fallback)
            return L10n::tr("⚠︎ 连上了，但这个模型整理不了，换一个试试。");
        return L10n::tr("✓ 可用（%@，%@ 秒）：%@", name, oneDecimal(result.seconds), result.text);
    } catch (const std::exception& error) {
        // Every error of the rewriter is a user-facing one: its text is what the user reads.
        return error.what();
    }
}

} // namespace tarvish::ConnectionTest
