/*
 * Holds what the pill shows and tells observers when it changes. Each setter compares first and
 * stores the new value before it notifies, so an observer reads current state and an equal value
 * causes no redraw. beginProgress() replaces the stage tracker, engineProgress() turns engine
 * messages into stage moves through start() and finish(), and both of those end in moveStep().
 * HUDProgress::label() derives the line to show from the tracker's sets.
 */
#include "Tarvish/HUD/HUDModel.h"

#include "TarvishCore/Support/Localization.h"

#include <algorithm>

namespace tarvish {

std::vector<HUDStep> allHUDSteps() { return {HUDStep::recognize, HUDStep::voice, HUDStep::rewrite}; }

// An empty list counts as unfinished; all_of alone would return true for it.
bool HUDProgress::allDone() const {
    return !steps.empty() && std::all_of(steps.begin(), steps.end(), [&](HUDStep step) { return done.contains(step); });
}

std::string HUDProgress::label() const {
    std::string joined;
    // Walks the list rather than the active set, so running stages are joined in display order.
    for (HUDStep step : steps) {
        if (!active.contains(step)) continue;
        std::string name;
        switch (step) {
        case HUDStep::recognize:
            if (percent) name = again ? L10n::tr("重新识别 %lld%", *percent) : L10n::tr("识别中 %lld%", *percent);
            else name = again ? L10n::tr("重新识别") : L10n::tr("识别中");
            break;
        case HUDStep::voice: name = L10n::tr("声纹判断"); break;
        case HUDStep::rewrite: name = command ? L10n::tr("执行指令") : L10n::tr("整理中"); break;
        }
        joined += (joined.empty() ? "" : " · ") + name;
    }
    if (!joined.empty()) return joined;
    return allDone() ? L10n::tr("插入中") : L10n::tr("整理中");
}

// The time comes from the parameter, not from clock_, because recordingStarted is declared before
// clock_ and so is initialised first. The clock is kept by reference and must outlive the model.
HUDModel::HUDModel(const Clock& clock)
    : parkReason(L10n::tr("没找到输入框 · 已收进状态栏图标")), recordingStarted(clock.now()), clock_(clock),
      levels_(meterLength, 0.0f) {
    progress_.started = recordingStarted;
}

void HUDModel::setPhase(HUDPhase phase) {
    if (phase == phase_) return;
    phase_ = std::move(phase);
    notify(Field::phase);
}

void HUDModel::setInCall(bool inCall) {
    if (inCall == inCall_) return;
    inCall_ = inCall;
    notify(Field::inCall);
}

void HUDModel::setMicSilent(bool silent) {
    if (silent == micSilent_) return;
    micSilent_ = silent;
    notify(Field::micSilent);
}

void HUDModel::setNote(std::optional<std::string> note) {
    if (note == note_) return;
    note_ = std::move(note);
    notify(Field::note);
}

void HUDModel::setInputEmoji(std::optional<std::string> emoji) {
    if (emoji == inputEmoji_) return;
    inputEmoji_ = std::move(emoji);
    notify(Field::inputEmoji);
}

void HUDModel::resetLevels() {
    std::vector<float> flat(meterLength, 0.0f);
    if (flat == levels_) return;
    levels_ = std::move(flat);
    notify(Field::levels);
}

void HUDModel::push(float level) {
    // Each bar is 60% of the report plus 40% of the bar before it: after 0.5, a level of 1 gives
    // 0.8.
    const float previous = levels_.empty() ? 0.0f : levels_.back() * 0.4f;
    if (!levels_.empty()) levels_.erase(levels_.begin());
    levels_.push_back(level * 0.6f + previous);
    notify(Field::levels);
}

void HUDModel::beginProgress(const std::vector<HUDStep>& steps, bool command) {
    HUDProgress progress;
    progress.steps = steps;
    for (HUDStep step : steps)
        if (step != HUDStep::rewrite) progress.active.insert(step);
    progress.command = command;
    progress.recognizing = true;
    progress.started = clock_.now();
    // The comparison includes the start time, so a call at a later clock reading counts as a
    // change even with the same stages.
    if (progress == progress_) return;
    progress_ = std::move(progress);
    notify(Field::progress);
}

void HUDModel::start(HUDStep step) { moveStep(step, true); }

void HUDModel::finish(HUDStep step) { moveStep(step, false); }

void HUDModel::moveStep(HUDStep step, bool toActive) {
    // A stage outside this dictation's list is ignored, so engine messages for it change nothing.
    if (std::find(progress_.steps.begin(), progress_.steps.end(), step) == progress_.steps.end()) return;
    auto& from = toActive ? progress_.done : progress_.active;
    auto& to = toActive ? progress_.active : progress_.done;
    const bool changed = from.erase(step) > 0;
    // Silent only if the stage was already in the target set and absent from the other one.
    if (!to.insert(step).second && !changed) return;
    notify(Field::progress, true);
}

void HUDModel::engineProgress(const std::string& message, bool removed, double recognized, double total) {
    if (!progress_.recognizing) return;
    if (message == "part") {
        if (total < longRecognition) return;
        // The total is at least 60 here, so the division is defined. The fraction is cut, not
        // rounded: 59.9 of 60 seconds shows 99.
        const auto percent = static_cast<std::int64_t>(std::clamp(recognized / total, 0.0, 1.0) * 100);
        if (progress_.percent == percent) return;
        progress_.percent = percent;
        notify(Field::progress);
    } else if (message == "asr") {
        finish(HUDStep::recognize);
    } else if (message == "voice") {
        finish(HUDStep::voice);
    } else if (message == "reasr") {
        // Tells observers only when the label's inputs change; start() below reports the stage's
        // move from done back to active by itself.
        if (!progress_.again || progress_.percent) {
            progress_.again = true;
            progress_.percent.reset(); // the cleaned audio is recognised from its start
            notify(Field::progress);
        }
        start(HUDStep::recognize);
    }
}

void HUDModel::copySavedText(const std::function<void(const std::string&)>& putOnPasteboard) {
    if (!copyText) return;
    putOnPasteboard(*copyText);
    // Cleared before setPhase(), since this field notifies nobody and observers read it when the
    // phase changes.
    lastLatency.reset();
    setPhase(HUDPhase::done(L10n::tr("已复制")));
}

void HUDModel::undoLearned() {
    // The action may show a new phase itself; it runs from a copy so that clearing cannot cut it short.
    if (auto action = undo) action();
    // Without its action, a second call only shows the message.
    undo = nullptr;
    lastLatency.reset();
    setPhase(HUDPhase::done(L10n::tr("已撤销")));
}

} // namespace tarvish
