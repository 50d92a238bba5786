#pragma once

#include "Tarvish/Onboarding/OnboardingApp.h"
#include "Tarvish/Onboarding/PracticeResult.h"
#include "Tarvish/Onboarding/PrepareStep.h"
#include "TarvishCore/Support/Observers.h"

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace tarvish {

// The first-run wizard without its view: eight steps from the permissions to a working dictation key,
// the header's counter and dots, the footer's buttons and their rules, and the state that belongs to
// the wizard rather than to one step (the sign-in, the practice text). Main thread only.
class OnboardingModel {
public:
    enum class Step { permissions, prepare, findKey, firstDictation, tricks, dictionary, voice, done };
    static constexpr int stepCount = 8;

    struct Exits {
        std::function<void()> finish;         // the primary button on the last step
        std::function<void()> openDictionary; // the dictionary step's import rows
    };
    struct Footer {
        bool back = false;
        bool skip = false;
        std::string primaryTitle;
        bool primaryEnabled = false;
        bool operator==(const Footer&) const = default;
    };

    OnboardingModel(std::shared_ptr<OnboardingApp> app, OpenRouterLogin::Services login, Exits exits);
    ~OnboardingModel();
    OnboardingModel(const OnboardingModel&) = delete;
    OnboardingModel& operator=(const OnboardingModel&) = delete;

    int step() const { return step_; }
    Step shownStep() const;
    const std::array<std::string, stepCount>& titles() const { return titles_; }
    // "1 / 8".
    std::string counter() const;
    // The current and every earlier step's dot is lit.
    bool dotLit(int index) const { return index <= step_; }
    bool skippable() const;
    bool canContinue() const;
    Footer footer() const;

    void back();
    void skip();
    // "继续", or on the last step the wizard's end. Does nothing while disabled.
    void primary();
    void openDictionary();

    // The wizard came on screen: the speech models are prepared while the user reads.
    void shown();
    // The wizard's window is shown or hidden. While the key step is on screen the dictation key is
    // only tried: its presses light the key cap and dictate nothing.
    void setOnScreen(bool onScreen);
    // The once-a-second tick: the permissions granted meanwhile show.
    void refreshPermissions();

    // The permission cards' buttons. A request that the desktop leaves unanswered shows help instead.
    void requestMicrophone();
    void requestAccessibility();
    bool showsMicrophoneHelp() const;
    bool showsAccessibilityHelp() const;
    // On a Wayland session: that dictation reaches X11 applications only, and how to change that.
    std::optional<std::string> sessionNotice() const;

    const std::string& practice() const { return practice_; }
    void setPractice(std::string text);
    // The card under the practice box of the first-dictation step.
    std::optional<PracticeResult::Card> resultCard() const;

    OnboardingApp& app() { return *app_; }
    const OnboardingApp& app() const { return *app_; }
    PrepareStep& prepare() { return prepare_; }
    const PrepareStep& prepare() const { return prepare_; }

    // Told of every change of the wizard's own state.
    Observers<> changed;

private:
    void go(int step);
    void updateKeyTest();

    std::shared_ptr<OnboardingApp> app_;
    Exits exits_;
    PrepareStep prepare_;
    std::array<std::string, stepCount> titles_;
    int step_ = 0;
    std::string practice_;
    PracticeResult practiceResult_;
    bool microphoneAsked_ = false;
    bool accessibilityAsked_ = false;
    bool onScreen_ = false;
    bool keyTesting_ = false;
    Observers<>::Subscription prepareWatch_;
};

} // namespace tarvish
