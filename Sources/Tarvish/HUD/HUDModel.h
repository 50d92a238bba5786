#pragma once

#include "TarvishCore/Support/Clock.h"
#include "TarvishCore/Support/Observers.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tarvish {

// What the HUD pill shows now. Only the dictation controller chooses the texts of the payloads.
class HUDPhase {
public:
    enum class Kind { listening, done, error, saved, learned, hidden, command, processing, noField };

    static HUDPhase listening(bool handsFree) { return HUDPhase(Kind::listening, handsFree, {}); }
    static HUDPhase done(std::string text) { return HUDPhase(Kind::done, false, std::move(text)); }
    static HUDPhase error(std::string text) { return HUDPhase(Kind::error, false, std::move(text)); }
    static HUDPhase saved(std::string text) { return HUDPhase(Kind::saved, false, std::move(text)); }
    static HUDPhase learned(std::string text) { return HUDPhase(Kind::learned, false, std::move(text)); }
    static HUDPhase hidden() { return HUDPhase(Kind::hidden, false, {}); }
    static HUDPhase command() { return HUDPhase(Kind::command, false, {}); }
    static HUDPhase processing() { return HUDPhase(Kind::processing, false, {}); }
    static HUDPhase noField() { return HUDPhase(Kind::noField, false, {}); }

    Kind kind() const { return kind_; }
    // Listening only: the dictation runs without the key held, so the pill offers a cancel button.
    bool handsFree() const { return handsFree_; }
    // The message of done, error, saved and learned; empty for the other kinds.
    const std::string& text() const { return text_; }

    bool operator==(const HUDPhase&) const = default;

private:
    HUDPhase(Kind kind, bool handsFree, std::string text) : kind_(kind), handsFree_(handsFree), text_(std::move(text)) {}

    Kind kind_;
    bool handsFree_;
    std::string text_;
};

// The processing stages, in the order of their raw values.
enum class HUDStep { recognize = 0, voice = 1, rewrite = 2 };
std::vector<HUDStep> allHUDSteps();

// The stage tracker of one dictation.
struct HUDProgress {
    std::vector<HUDStep> steps; // this dictation's stages, in display order
    std::set<HUDStep> active;
    std::set<HUDStep> done;
    bool command = false;     // a spoken command: the rewrite stage executes it
    bool again = false;       // recognition runs a second time, on the isolated voice
    bool recognizing = false; // engine progress messages move the tracker
    std::optional<std::int64_t> percent; // how far the recognition of a long recording has come
    Clock::TimePoint started; // the elapsed seconds count from here

    // Every stage of a non-empty list has finished.
    bool allDone() const;
    // The localised line beside the spinner: the running stages, or what comes after them.
    std::string label() const;

    bool operator==(const HUDProgress&) const = default;
};

// The state the HUD pill shows, written by the dictation controller and the pill's own buttons.
// Main thread only. Observers hear of every change of a published field.
class HUDModel {
public:
    static constexpr size_t meterLength = 18;

    // The published fields.
    enum class Field { phase, progress, inCall, micSilent, note, inputEmoji, levels };
    // `animated`: the change eases out over 0.25 s in the views (a stage starting or finishing).
    using Subscription = Observers<Field, bool>::Subscription;

    explicit HUDModel(const Clock& clock);

    const HUDPhase& phase() const { return phase_; }
    void setPhase(HUDPhase phase);
    const HUDProgress& progress() const { return progress_; }
    bool inCall() const { return inCall_; }
    void setInCall(bool inCall);
    bool micSilent() const { return micSilent_; }
    void setMicSilent(bool silent);
    const std::optional<std::string>& note() const { return note_; }
    void setNote(std::optional<std::string> note);
    const std::optional<std::string>& inputEmoji() const { return inputEmoji_; }
    void setInputEmoji(std::optional<std::string> emoji);
    // Smoothed microphone levels in 0 to 1, oldest first, always `meterLength` of them.
    const std::vector<float>& levels() const { return levels_; }
    void resetLevels();

    // Fields that the views read when they draw a phase; changing them alone redraws nothing.
    std::string parkReason;                  // the noField message
    std::function<void()> undo;              // behind the undo button of a learned phase
    Clock::TimePoint recordingStarted;       // the listening time code counts from here
    std::optional<double> lastLatency;       // seconds, shown after the done text
    std::optional<std::string> copyText;     // behind the copy button of a saved phase

    // Smooths one level report of the recorder into the meter.
    void push(float level);
    // A fresh tracker: recognition and voice judgement run at once, the rewrite waits for start().
    void beginProgress(const std::vector<HUDStep>& steps, bool command);
    void start(HUDStep step);
    void finish(HUDStep step);
    // Maps a progress message of the speech engine ("asr", "voice", "reasr", and "part" with the seconds
    // recognised of the total) onto the tracker. A recognition of more than longRecognition seconds shows
    // how far it has come.
    void engineProgress(const std::string& message, bool removed, double recognized = 0, double total = 0);
    static constexpr double longRecognition = 60;

    // The copy button: puts copyText on the pasteboard and says so. Nothing without a copyText.
    void copySavedText(const std::function<void(const std::string&)>& putOnPasteboard);
    // The undo button: runs the undo action, if any, and says so.
    void undoLearned();

    [[nodiscard]] Subscription observe(std::function<void(Field field, bool animated)> observer) {
        return observers_.add(std::move(observer));
    }

private:
    void notify(Field field, bool animated = false) { observers_.notify(field, animated); }
    void moveStep(HUDStep step, bool toActive);

    const Clock& clock_;
    HUDPhase phase_ = HUDPhase::hidden();
    HUDProgress progress_;
    bool inCall_ = false;
    bool micSilent_ = false;
    std::optional<std::string> note_;
    std::optional<std::string> inputEmoji_;
    std::vector<float> levels_;
    Observers<Field, bool> observers_;
};

} // namespace tarvish
