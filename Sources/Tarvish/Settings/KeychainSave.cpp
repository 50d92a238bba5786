/*
 * Counts the keychain writes in flight and keeps the text of a failure for the page. store()
 * raises pending_ and answered() lowers it, so of two overlapping saves the first answer still
 * leaves pending() true.
 */
#include "Tarvish/Settings/KeychainSave.h"

#include "TarvishCore/Support/Localization.h"

namespace tarvish {

KeychainSave::KeychainSave(MainThreadExecutor& main, std::function<void()> changed, std::chrono::milliseconds limit)
    : main_(main), changed_(std::move(changed)), limit_(limit) {}

void KeychainSave::store(const std::string& account, const std::optional<std::string>& value,
                         std::function<void()> saved) {
    ++pending_;
    problem_.reset();
    changed_();
    // The callback captures `this`, so it is wrapped by lifetime_ in case the answer outlives the
    // page.
    Secrets::storeInBackground(
        account, value, main_,
        lifetime_.guard([this, saved = std::move(saved)](std::optional<KeychainError> error) {
            answered(std::move(error), saved);
        }),
        limit_);
}

void KeychainSave::clearProblem() {
    if (!problem_) return;
    problem_.reset();
    changed_();
}

void KeychainSave::answered(std::optional<KeychainError> error, const std::function<void()>& saved) {
    --pending_;
    if (error)
        problem_ = L10n::tr("没能存进钥匙串：%@。这次运行仍会使用它，可以再保存一次。", error->errorDescription());
    else if (saved)
        saved();
    changed_();
}

} // namespace tarvish
