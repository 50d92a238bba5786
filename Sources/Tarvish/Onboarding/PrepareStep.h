#pragma once

#include "Tarvish/Onboarding/OnboardingApp.h"
#include "TarvishCore/Rewrite/OpenRouterLogin.h"
#include "TarvishCore/Support/Observers.h"

#include <memory>
#include <optional>
#include <string>

namespace tarvish {

// The wizard's second step without its view: the free clean-up service through the browser sign-in,
// and the speech models being prepared. The sign-in belongs to the wizard, so leaving the step keeps
// it running. Main thread only.
class PrepareStep {
public:
    // The trailing control of the sign-in card.
    enum class Control { spinner, spinnerWithCancel, connected, signIn };

    PrepareStep(std::shared_ptr<OnboardingApp> app, OpenRouterLogin::Services services);

    Control control() const;
    // The provider is the routing service and its key is stored.
    bool connected() const;
    // The failure of the last sign-in, while it is the phase.
    std::optional<std::string> failure() const;
    // The note under the sign-in card.
    std::string note() const;
    bool showsRetry() const;
    // The speech models' line: their state, a failure in one word.
    EngineState engineLine() const;
    // The speech models' failure in full, saying how many retries it has met.
    std::optional<std::string> engineFailure() const;
    // The English model's line and its failure in full, while it is wanted.
    EngineState whisperLine() const;
    std::optional<std::string> whisperFailure() const;
    // A retry the user asked for runs: its button says so and waits.
    bool retrying() const;
    // While the speech model failed: where its files go for a user who brings them by hand.
    std::optional<std::string> handPlacementNote() const;
    // The same for the English model, while its failure is shown.
    std::optional<std::string> englishModelByHandNote() const;

    // Writes the service fields one by one, then starts the browser sign-in.
    void signIn();
    // Stops a waiting sign-in and gives the service fields back (or the offline choice).
    void cancel();
    void retry();
    void setEnglishEnhancement(bool on);

    const OpenRouterLogin& login() const { return *login_; }
    // Told of every phase change.
    Observers<> changed;

private:
    // The fields the sign-in writes, as they were before it.
    struct ServiceFields {
        ProviderKind provider;
        LLMVendor vendor;
        std::string model;
        std::string baseURL;
    };

    static EngineState inOneWord(const EngineState& state);
    void phaseChanged(const OpenRouterLogin::Phase& phase);
    void giveBackServiceFields();
    template <typename Change>
    void write(Change change);

    std::shared_ptr<OnboardingApp> app_;
    std::shared_ptr<OpenRouterLogin> login_;
    std::optional<ServiceFields> before_;
    std::int64_t retries_ = 0; // of the speech models, asked for on this step
    Observers<OpenRouterLogin::Phase>::Subscription phaseWatch_;
};

} // namespace tarvish
