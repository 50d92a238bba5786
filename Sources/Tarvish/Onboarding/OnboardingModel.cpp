/*
 * Holds the wizard's position and derives the counter, the footer and the rules for moving on from
 * it. Back, skip and primary check their own rule and then pass through go(), which settles the
 * state of the new step before it notifies the observers. Permissions, engine state and the last
 * result are asked of the application at each call and not kept here. The key test depends on both
 * the step and the visibility, so each change of either ends in updateKeyTest().
 */
#include "Tarvish/Onboarding/OnboardingModel.h"

#include "Tarvish/Shell/DesktopSession.h"
#include "TarvishCore/Support/Localization.h"

#include <algorithm>

namespace tarvish {

// `prepare_` is given the member `app_`, as the parameter has been moved from by then; this works
// because `app_` is declared first. The titles must follow the order of Step, whose values index
// them.
OnboardingModel::OnboardingModel(std::shared_ptr<OnboardingApp> app, OpenRouterLogin::Services login, Exits exits)
    : app_(std::move(app)), exits_(std::move(exits)), prepare_(app_, std::move(login)),
      titles_{L10n::tr("权限"), L10n::tr("准备"), L10n::tr("快捷键"), L10n::tr("第一次听写"),
              L10n::tr("两个技巧"), L10n::tr("词典"), L10n::tr("声纹"), L10n::tr("完成")} {
    prepareWatch_ = prepare_.changed.add([this] { changed.notify(); });
}

// Ends a key test still running, so the application is not left in that mode after the wizard is
// gone.
OnboardingModel::~OnboardingModel() {
    onScreen_ = false;
    updateKeyTest();
}

OnboardingModel::Step OnboardingModel::shownStep() const { return Step(std::min(step_, stepCount - 1)); }

std::string OnboardingModel::counter() const {
    return L10n::tr("%lld / %lld", std::int64_t(step_ + 1), std::int64_t(stepCount));
}

// From the first dictation to the voice step, indexes 3 to 6.
bool OnboardingModel::skippable() const { return step_ >= 3 && step_ <= 6; }

bool OnboardingModel::canContinue() const {
    switch (shownStep()) {
    case Step::permissions: {
        const Permissions permissions = app_->permissions();
        return permissions.microphone == Permissions::Microphone::authorized && permissions.accessibility;
    }
    // A model that failed (no network on a first run) does not hold the user here: dictation waits for
    // it, and it loads once its files are there.
    case Step::prepare: {
        const EngineState engine = app_->engineState();
        return app_->rewriteConfigured() && (engine.isReady() || engine.kind == EngineState::Kind::failed);
    }
    default: return true;
    }
}

OnboardingModel::Footer OnboardingModel::footer() const {
    const bool last = step_ + 1 >= stepCount;
    // Back is offered on indexes 1 to 6: the first step has nothing before it, and the last offers
    // no way back.
    return {.back = step_ > 0 && step_ < stepCount - 1,
            .skip = skippable(),
            .primaryTitle = last ? L10n::tr("开始使用") : L10n::tr("继续"),
            .primaryEnabled = canContinue()};
}

void OnboardingModel::go(int step) {
    step_ = std::clamp(step, 0, stepCount - 1);
    // The practice state and the key test are settled before the notification, so observers that
    // read the model in response see the new step complete.
    if (shownStep() == Step::firstDictation) practiceResult_.stepShown(app_->lastResult());
    updateKeyTest();
    changed.notify();
}

void OnboardingModel::setOnScreen(bool onScreen) {
    onScreen_ = onScreen;
    updateKeyTest();
}

void OnboardingModel::updateKeyTest() {
    const bool testing = onScreen_ && shownStep() == Step::findKey;
    // The application is told only when the mode really changes.
    if (testing == keyTesting_) return;
    keyTesting_ = testing;
    app_->setKeyTesting(testing);
}

void OnboardingModel::back() {
    if (footer().back) go(step_ - 1);
}

void OnboardingModel::skip() {
    if (skippable()) go(step_ + 1);
}

void OnboardingModel::primary() {
    // Checked here too, because the Return key calls this without going through the button.
    if (!canContinue()) return;
    if (step_ + 1 >= stepCount) {
        if (exits_.finish) exits_.finish();
        return;
    }
    go(step_ + 1);
}

void OnboardingModel::openDictionary() {
    if (exits_.openDictionary) exits_.openDictionary();
}

void OnboardingModel::shown() { app_->prepareEngines(); }

void OnboardingModel::refreshPermissions() { app_->refreshPermissions(); }

void OnboardingModel::requestMicrophone() {
    app_->requestMicrophone();
    microphoneAsked_ = true;
    changed.notify();
}

void OnboardingModel::requestAccessibility() {
    app_->requestAccessibility();
    accessibilityAsked_ = true;
    changed.notify();
}

bool OnboardingModel::showsMicrophoneHelp() const {
    return microphoneAsked_ && app_->permissions().microphone != Permissions::Microphone::authorized;
}

bool OnboardingModel::showsAccessibilityHelp() const { return accessibilityAsked_ && !app_->permissions().accessibility; }

std::optional<std::string> OnboardingModel::sessionNotice() const {
    if (!app_->permissions().waylandSession) return std::nullopt;
    return DesktopSession::waylandNotice();
}

void OnboardingModel::setPractice(std::string text) {
    // An unchanged text ends here, so writing it back from a change handler cannot loop.
    if (text == practice_) return;
    practice_ = std::move(text);
    changed.notify();
}

std::optional<PracticeResult::Card> OnboardingModel::resultCard() const {
    return practiceResult_.card(app_->lastResult(), practice_);
}

} // namespace tarvish
