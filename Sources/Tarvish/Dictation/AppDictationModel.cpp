/*
 * Answers the dictation controller's requests that take more than a plain forward to the
 * application model. State is read from the application at the time of each call and reshaped into
 * simple values: strings, optionals, pairs. Slow preparation goes to a detached thread, while the
 * term request runs inside the call. Pressing the trigger and asking for the one-time tip also
 * leave a lasting mark, so those calls are not mere queries.
 */
#include "Tarvish/Dictation/AppDictationModel.h"

#include "Tarvish/MainWindow/HistoryPlayer.h"

#include "TarvishCore/Engine/CorrectedTerms.h"
#include "TarvishCore/Engine/EngineOptions.h"
#include "TarvishCore/Isolation/VoiceLearning.h"
#include "TarvishCore/Platform/UserDefaults.h"
#include "TarvishCore/Rewrite/RewritePrompt.h"
#include "TarvishCore/Rewrite/Rewriter.h"
#include "TarvishCore/Support/Localization.h"

#include <thread>

namespace tarvish {

namespace {

// Changing this key makes the tip count as unseen again for users who already had it.
constexpr const char* docsTipKey = "corvane.tip.docsLearning";

} // namespace

std::string engineStatusMessage(const EngineState& state) {
    // A loading state whose text is "X" reads "X…"; a failure shows its own text unchanged.
    switch (state.kind) {
    case EngineState::Kind::loading: return state.text + "…";
    case EngineState::Kind::failed: return state.text;
    case EngineState::Kind::notLoaded: return L10n::tr("语音模型还没准备好");
    case EngineState::Kind::ready: break;
    }
    // Reached for `ready`: the empty string tells callers that nothing stands in the way.
    return {};
}

// The qualification is needed: inside the class the bare name finds this member, which takes no
// argument.
std::string AppDictationModel::engineStatusMessage() const { return tarvish::engineStatusMessage(app_.engineState()); }

bool AppDictationModel::microphoneAuthorized() const {
    return app_.permissions().microphone == Permissions::Microphone::authorized;
}

EngineOptions AppDictationModel::engineOptions() const { return app_.engineOptions(); }

bool AppDictationModel::rewriteConfigured() const { return app_.rewriter().backend().has_value(); }

// The request only opens the connection; nothing waits for it and its failure does not matter. A
// service that does not answer may keep it past the quit: it holds the rewriter it uses.
void AppDictationModel::prewarmRewriter(const EngineOptions& options) {
    // Built before the thread starts, so the thread owns a finished string and touches neither
    // `options` nor this object, both of which may be gone by then.
    const std::string system = RewritePrompt::system(options.script, options.dictionary, app_.wantsWhisper(),
                                                     options.corrections ? std::optional<std::string_view>(*options.corrections)
                                                                         : std::nullopt);
    std::thread([rewriter = app_.sharedRewriter(), system] { rewriter->prewarm(system); }).detach();
}

std::optional<double> AppDictationModel::isolationDownloadFraction() const {
    const auto& download = app_.isolationDownload();
    return download ? std::optional(download->fraction) : std::nullopt;
}

std::pair<int, int> AppDictationModel::voiceLearningProgress(const std::string& uid) const {
    const VoiceLearning::Thresholds thresholds;
    const auto learning = app_.models().voiceLearning(uid);
    // With nothing learned for this input yet, the pair still carries a goal: zero of the default
    // clip count.
    if (!learning) return {0, static_cast<int>(thresholds.clips)};
    const auto progress = learning->progress(thresholds);
    return {static_cast<int>(progress.have), static_cast<int>(progress.need)};
}

void AppDictationModel::stopHistoryPlayback() { HistoryPlayer::shared().stop(); }

void AppDictationModel::setTriggerDown(bool down) {
    app_.setTriggerDown(down);
    // Only a press sets the seen mark; the release that follows leaves it set.
    if (down) app_.setTriggerSeen(true);
}

// A rewriter of its own with the quick model: the term request never waits behind a dictation's.
std::vector<std::string> AppDictationModel::correctedTerms(const std::string& inserted, const std::string& edited) {
    Rewriter rewriter(app_.rewriter().backend(), RewriteModel::haiku);
    return EditLearner::correctedTerms(inserted, edited, rewriter);
}

// Asking uses the tip up: the first call stores the flag and returns true, the next returns false.
// Call it only when the tip will really be shown.
bool AppDictationModel::firstDocsLearningTip() {
    auto& defaults = UserDefaults::standard();
    if (defaults.boolean(docsTipKey)) return false;
    defaults.set(docsTipKey, true);
    return true;
}

std::optional<std::string> AppDictationModel::firstPhoneName() const {
    const auto phones = app_.phoneMic().phones();
    return phones.empty() ? std::nullopt : std::optional(phones.front().name);
}

bool AppDictationModel::phoneBegin(std::function<void(std::span<const float>)> onAudio) {
    // The span views `samples`, which dies when this lambda returns; `onAudio` must copy what it
    // wants to keep.
    return app_.phoneMic().begin([onAudio = std::move(onAudio)](std::vector<float> samples) { onAudio(samples); });
}

} // namespace tarvish
