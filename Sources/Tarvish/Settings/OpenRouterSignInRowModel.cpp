/*
 * Combines the sign-in phase, the stored key and the fetched figures into plain values that a view
 * can draw. None of these values is cached: account(), usage() and message() work them out from
 * the current state on each call. Changes of the phase, the figures or the key's removal are
 * passed on through changed_, after which the view asks again. A finished sign-in also runs the
 * saved callback and fetches the figures.
 */
#include "Tarvish/Settings/OpenRouterSignInRowModel.h"

#include "Tarvish/Settings/CleanupServiceApp.h"
#include "TarvishCore/Storage/Secrets.h"
#include "TarvishCore/Support/Localization.h"

namespace tarvish {

using Kind = OpenRouterLogin::Phase::Kind;

std::string dollars(double amount) {
    // Negative zero is shown as zero, too.
    return "$" + L10n::decimal(amount > 0 ? amount : 0.0, 2);
}

OpenRouterSignInRowModel::OpenRouterSignInRowModel(std::shared_ptr<CleanupServiceApp> app,
                                                   OpenRouterLogin::Services services, std::function<void()> onSaved)
    : app_(std::move(app)), onSaved_(std::move(onSaved)), keychain_(services.main, [this] { changed_.notify(); }),
      login_(OpenRouterLogin::make(services)),
      usage_(services.main, services.session) {
    // Both subscriptions are the last members of the class, so they are released before the
    // objects they watch.
    phaseWatch_ = login_->observePhase([this](const OpenRouterLogin::Phase& phase) { phaseChanged(phase); });
    usageWatch_ = usage_.observe([this] { changed_.notify(); });
}

bool OpenRouterSignInRowModel::keyStored() const { return Secrets::llmKey(LLMVendor::openrouter).has_value(); }

// The order of the checks matters: a running step hides the buttons even when a key is stored.
// Signing in again while connected, for example, shows progress and cancel but no sign-out until
// the phase moves on.
OpenRouterSignInRowModel::Account OpenRouterSignInRowModel::account() const {
    const Kind phase = login_->phase().kind;
    if (phase == Kind::waiting) return {.progress = true, .status = L10n::tr("在浏览器里完成授权…"), .cancel = true};
    if (phase == Kind::exchanging) return {.progress = true, .status = L10n::tr("正在连接…")};
    if (keychain_.pending()) return {.progress = true, .status = L10n::tr("正在退出登录…")};
    const bool stored = keyStored();
    Account line;
    // After a finished or failed sign-in the status stays empty, since message() reports the
    // outcome on its own line.
    if (stored && phase == Kind::idle) line.status = L10n::tr("已连接");
    line.signInTitle = stored ? L10n::tr("重新登录") : L10n::tr("用 OpenRouter 登录");
    line.signOut = stored;
    return line;
}

std::optional<OpenRouterSignInRowModel::Usage> OpenRouterSignInRowModel::usage() const {
    if (!keyStored()) return std::nullopt;
    Usage line;
    if (usage_.balance()) line.balance = L10n::tr("余额 ") + dollars(*usage_.balance());
    // Both numbers are needed for the fraction: 12 left of 50 gives "12/50", and 0 left also marks
    // the quota as used up.
    if (const auto& info = usage_.info(); info && info->freeRequestsLeft && info->freeRequestsPerDay) {
        line.freeRequests = L10n::tr("今天免费次数 ") + std::to_string(*info->freeRequestsLeft) + "/" +
                            std::to_string(*info->freeRequestsPerDay);
        line.freeRequestsUsedUp = *info->freeRequestsLeft == 0;
    }
    line.loading = usage_.loading();
    return line;
}

std::optional<OpenRouterSignInRowModel::Message> OpenRouterSignInRowModel::message() const {
    // A problem with the key's storage comes before the outcome of an earlier sign-in, which would
    // otherwise cover it.
    if (keychain_.problem()) return Message{*keychain_.problem(), true};
    const auto& phase = login_->phase();
    if (phase.message.empty()) return std::nullopt;
    if (phase.kind == Kind::done) return Message{phase.message, false};
    if (phase.kind == Kind::failed) return Message{phase.message, true};
    return std::nullopt;
}

void OpenRouterSignInRowModel::shown() { usage_.refresh(); }

void OpenRouterSignInRowModel::signIn() { login_->start(app_); }

void OpenRouterSignInRowModel::cancel() { login_->cancel(); }

void OpenRouterSignInRowModel::signOut() {
    // Storing no value removes the key. While that is pending, account() shows the signing-out
    // line.
    keychain_.store(Secrets::llmAccount(LLMVendor::openrouter), std::nullopt);
    app_->reloadBackend();
    changed_.notify();
}

void OpenRouterSignInRowModel::refresh() { usage_.refresh(); }

const char* OpenRouterSignInRowModel::topUpPage() { return OpenRouterAuth::creditsPage; }

void OpenRouterSignInRowModel::phaseChanged(const OpenRouterLogin::Phase& phase) {
    if (phase.kind == Kind::done) {
        // The callback may be empty, and calling an empty std::function would throw.
        if (onSaved_) onSaved_();
        usage_.refresh();
    }
    changed_.notify();
}

} // namespace tarvish
