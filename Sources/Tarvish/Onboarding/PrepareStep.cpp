#include "Tarvish/Onboarding/PrepareStep.h"

#include "TarvishCore/Support/Localization.h"

namespace tarvish {

using Kind = OpenRouterLogin::Phase::Kind;

PrepareStep::PrepareStep(std::shared_ptr<OnboardingApp> app, OpenRouterLogin::Services services)
    : app_(std::move(app)), login_(OpenRouterLogin::make(std::move(services))) {
    phaseWatch_ = login_->observePhase([this](const OpenRouterLogin::Phase& phase) { phaseChanged(phase); });
}

bool PrepareStep::connected() const {
    const TarvishSettings settings = app_->settings();
    return settings.provider == ProviderKind::openAICompatible && settings.llmVendor == LLMVendor::openrouter &&
           app_->openRouterKeyStored();
}

PrepareStep::Control PrepareStep::control() const {
    switch (login_->phase().kind) {
    case Kind::exchanging: return Control::spinner;
    case Kind::waiting: return Control::spinnerWithCancel;
    default: return connected() ? Control::connected : Control::signIn;
    }
}

std::optional<std::string> PrepareStep::failure() const {
    if (login_->phase().kind != Kind::failed) return std::nullopt;
    return login_->phase().message;
}

std::string PrepareStep::note() const {
    if (app_->settings().provider == ProviderKind::offline)
        return L10n::tr("不登录也可以：直接插入识别原文（不整理）。之后在 设置 › 整理服务 里随时登录，或填 Claude 等其他服务商的 key。");
    return L10n::tr("免费次数用完时，这一次会直接插入识别原文（不整理）。");
}

bool PrepareStep::showsRetry() const {
    return app_->engineState().kind == EngineState::Kind::failed || whisperFailure() || retrying();
}

bool PrepareStep::retrying() const {
    return retries_ > 0 && (app_->engineState().isLoading() || app_->whisperState().isLoading());
}

// The line's right side has room for a word; the failure's sentence goes under it.
EngineState PrepareStep::engineLine() const { return inOneWord(app_->engineState()); }

EngineState PrepareStep::whisperLine() const { return inOneWord(app_->whisperState()); }

EngineState PrepareStep::inOneWord(const EngineState& state) {
    return state.kind == EngineState::Kind::failed ? EngineState::failed(L10n::tr("失败")) : state;
}

// The English model comes only after the main one, and only when it is wanted.
std::optional<std::string> PrepareStep::whisperFailure() const {
    const EngineState state = app_->whisperState();
    if (state.kind != EngineState::Kind::failed || !app_->settings().useSecondEngine || engineFailure()) return std::nullopt;
    return state.text;
}

// A retry that fails at once (no network) would look like a button that does nothing: the count
// shows that it ran.
std::optional<std::string> PrepareStep::engineFailure() const {
    const EngineState state = app_->engineState();
    if (state.kind != EngineState::Kind::failed) return std::nullopt;
    return retries_ > 0 ? state.text + L10n::tr("（已重试 %lld 次）", retries_) : state.text;
}

std::optional<std::string> PrepareStep::handPlacementNote() const {
    if (app_->engineState().kind != EngineState::Kind::failed) return std::nullopt;
    return ModelHelp::speechModelByHand(app_->speechModelPlaces(), app_->placedModelRefusal());
}

std::optional<std::string> PrepareStep::englishModelByHandNote() const {
    if (!whisperFailure()) return std::nullopt;
    return ModelHelp::englishModelByHand(app_->speechModelPlaces());
}

// Each field is its own settings write, saved and applied before the next.
template <typename Change>
void PrepareStep::write(Change change) {
    TarvishSettings settings = app_->settings();
    change(settings);
    app_->setSettings(settings);
}

void PrepareStep::signIn() {
    const TarvishSettings settings = app_->settings();
    // A sign-in that is cancelled or fails must not cost the user the service they had configured; a
    // service that did not work (the routing service of an earlier sign-in that never got its key) is
    // not given back: the step falls back to the offline choice, so that the user can always go on.
    // A sign-in started over one that waits keeps what the first one found.
    const Kind phase = login_->phase().kind;
    if (phase != Kind::waiting && phase != Kind::exchanging)
        before_ = app_->rewriteConfigured() ? std::optional(ServiceFields{settings.provider, settings.llmVendor,
                                                                          settings.llmModel, settings.llmBaseURL})
                                            : std::nullopt;
    write([](TarvishSettings& s) { s.llmVendor = LLMVendor::openrouter; });
    write([](TarvishSettings& s) { s.llmModel.clear(); });
    write([](TarvishSettings& s) { s.llmBaseURL.clear(); });
    write([](TarvishSettings& s) { s.provider = ProviderKind::openAICompatible; });
    login_->start(app_);
}

void PrepareStep::cancel() {
    login_->cancel();
    giveBackServiceFields();
}

void PrepareStep::retry() {
    ++retries_;
    app_->prepareEngines();
    changed.notify();
}

void PrepareStep::setEnglishEnhancement(bool on) {
    write([on](TarvishSettings& s) { s.useSecondEngine = on; });
}

void PrepareStep::phaseChanged(const OpenRouterLogin::Phase& phase) {
    // Whichever step is shown: a failure met later must not leave the step without a way on. With a
    // key stored the routing service works, and there is nothing to give back.
    if (phase.kind == Kind::failed && !app_->openRouterKeyStored()) giveBackServiceFields();
    else if (phase.kind == Kind::done || phase.kind == Kind::failed) before_.reset();
    changed.notify();
}

// In the reverse order of the sign-in's writes; with no working service to give back, the offline
// choice.
void PrepareStep::giveBackServiceFields() {
    const ServiceFields fields = before_.value_or(ServiceFields{ProviderKind::offline, app_->settings().llmVendor,
                                                                app_->settings().llmModel, app_->settings().llmBaseURL});
    before_.reset();
    write([&](TarvishSettings& s) { s.provider = fields.provider; });
    write([&](TarvishSettings& s) { s.llmBaseURL = fields.baseURL; });
    write([&](TarvishSettings& s) { s.llmModel = fields.model; });
    write([&](TarvishSettings& s) { s.llmVendor = fields.vendor; });
}

} // namespace tarvish
