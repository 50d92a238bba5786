#pragma once

#include "Tarvish/Dictation/DictationModel.h"
#include "Tarvish/HUD/HUDController.h"
#include "TarvishCore/Engine/EditLearner.h"
#include "TarvishCore/Support/Clock.h"
#include "TarvishCore/Support/Executor.h"
#include "TarvishCore/Support/Lifetime.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tarvish {

// Watches the place a dictation went for a few minutes and learns from a small correction the user
// makes there: the corrected passage becomes a remembered correction and corrected names become
// dictionary terms. It polls the field's text (or the window's text on screen), finds the dictated
// passage again off the main thread, and evaluates once the passage is gone, the field unreadable or
// the time is up. Each watch keeps itself alive until it ends. Main thread only.
class EditWatch : public std::enable_shared_from_this<EditWatch> {
public:
    // Reads the text now; the answer comes on the main thread, nothing when it cannot be read.
    using Reader = std::function<void(std::function<void(std::optional<std::string>)>)>;

    struct Surroundings {
        DictationModel& app;
        HUDController& hud;
        Clock& clock;
        MainThreadExecutor& mainThread;
        Executor& background;                 // matching and the term request
        std::function<bool()> controllerIdle; // no dictation is running: the HUD may be used
        Lifetime::Token owner;                // of what lends the rest: once it is gone, the watch ends
    };

    struct Target {
        std::string inserted;
        std::optional<std::size_t> hint; // where the passage is expected (field mode)
        std::optional<std::string> url;  // of the dictation's context (field mode)
        bool terminal = false;
        bool screen = false;
        Reader read;
    };

    static void start(Surroundings surroundings, Target target);

    // The largest edit cost at which the passage still counts as found.
    static std::size_t budget(std::size_t characters, bool terminal, bool screen);

private:
    EditWatch(Surroundings surroundings, Target target);

    void sleep();
    void poll();
    void matched(const std::optional<EditLearner::Match>& match);
    void lost();
    void evaluate();
    void learn(const std::string& before, const std::string& after);
    void announce(const std::vector<std::string>& added, bool remembered);
    bool learningAllowed() const;
    bool ownerGone() const { return !surroundings_.owner.alive(); }

    Surroundings surroundings_;
    Target target_;
    Clock::TimePoint deadline_;
    std::size_t budget_;
    std::optional<std::size_t> terminalHint_;
    std::optional<std::string> lastEdited_;
    std::optional<std::string> firstSeen_;
    bool located_ = false;
    bool missed_ = false;
    std::unique_ptr<Timer> wait_;
};

} // namespace tarvish
