/*
 * Stands in for the two objects the shell talks to, so that it can be exercised without engines, a
 * microphone or a real hotkey. Queries are answered from public fields the test writes, and most
 * commands append a short text to calls, in the order they came, for the test to compare. Writing
 * a field directly tells nobody: changed() is emitted by setSettings() and setPendingText(), and
 * onActivity runs from report(). Answers to todayStats() wait until the test calls answerStats().
 */
#pragma once

#include "Tarvish/App/ModelHelp.h"
#include "Tarvish/Shell/ShellDictation.h"
#include "Tarvish/Shell/ShellModel.h"
#include "TarvishCore/Models/ModelSources.h"

#include <string>
#include <vector>

namespace tarvish::testing {

// The application model as the shell sees it, with state a test sets and the calls it records.
class FakeShellModel final : public ShellModel {
public:
    TarvishSettings current;
    // microphoneAuthorized() holds for 3 alone, so the default counts as authorised; with 2 it
    // turns false while microphoneStatus() returns 2.
    int microphone = 3;
    bool accessibility = true;
    bool permissionsRead = true;
    // Takes precedence over statusMessage and failed: while true, the status message is empty and
    // engineFailed() is false, whatever those two hold.
    bool ready = true;
    std::string statusMessage = "语音模型还没准备好";
    bool failed = false; // while not ready: the model failed rather than still loading
    std::optional<std::string> englishHelp; // the English model wanted could not be installed
    std::optional<ModelFileFault> refusal; // of files placed by hand
    bool online = true;
    bool rewriting = true;
    std::optional<std::string> pending;
    std::optional<HistoryItem> last;
    bool lastStored = true;
    bool historyFailing = false;
    bool historyTemporary = false;
    bool historyWaitsForRoomToo = false;
    HistoryStats stats;
    std::vector<std::string> calls;
    std::vector<std::string> added;
    // Answers to todayStats, held until the test delivers them.
    std::vector<std::function<void()>> statsAnswers;

    const TarvishSettings& settings() const override { return current; }
    void setSettings(const TarvishSettings& settings) override {
        // Assigned before the signal, so a slot that reads settings() gets the new ones. The
        // signal goes out even when nothing differs from before.
        current = settings;
        calls.push_back("setSettings");
        emit changed();
    }
    bool microphoneAuthorized() const override { return microphone == 3; }
    bool accessibilityTrusted() const override { return accessibility; }
    int microphoneStatus() const override { return microphone; }
    void refreshPermissions() override { calls.push_back("refreshPermissions"); }
    bool permissionsKnown() const override { return permissionsRead; }
    bool engineReady() const override { return ready; }
    std::string engineStatusMessage() const override { return ready ? "" : statusMessage; }
    // The wizard's help, for a home of its own; localised when asked.
    std::string speechModelHelp() const override {
        // The paths are fixed texts, so they do not vary with the home folder of whoever runs the
        // tests. The refusal is read at each call, so a test can change it between two calls.
        return ModelHelp::speechModelByHand({"/home/ada/.local/share/Corvane/Models/sense-voice",
                                             "/home/ada/.local/share/Corvane/Models/silero_vad.onnx",
                                             ModelSources::standard().senseVoiceArchiveURL(),
                                             ModelSources::standard().vadURL()},
                                            refusal);
    }
    std::optional<std::string> englishModelHelp() const override { return englishHelp; }
    bool engineFailed() const override { return !ready && failed; }
    bool isOnline() const override { return online; }
    bool rewriteConfigured() const override { return rewriting; }
    const std::optional<std::string>& pendingText() const override { return pending; }
    void setPendingText(const std::optional<std::string>& text) override {
        // Leaves no entry in calls, unlike setSettings(); a test checks pending itself.
        pending = text;
        emit changed();
    }
    const std::optional<HistoryItem>& lastResult() const override { return last; }
    bool lastResultStored() const override { return lastStored; }
    bool historyWriteFailing() const override { return historyFailing; }
    bool historyInTemporaryFolder() const override { return historyTemporary; }
    bool historyWaitsForRoom() const override { return historyWaitsForRoomToo; }
    void todayStats(std::chrono::system_clock::time_point, std::function<void(HistoryStats)> done) override {
        // The requested time is ignored, and stats is read when the answer runs, not when the
        // question is asked: if the test changes stats in between, the shell receives the changed
        // numbers.
        statsAnswers.push_back([this, done] { done(stats); });
    }
    std::vector<std::string> addTerms(const std::vector<std::string>& terms, TermOrigin::Source,
                                      const std::vector<std::string>&) override {
        // Accepts each term without looking for duplicates, so adding the same one twice leaves
        // two entries in added.
        added.insert(added.end(), terms.begin(), terms.end());
        return terms;
    }
    void prepareEngines() override { calls.push_back("prepareEngines"); }
    void applyAppearance() override { calls.push_back("applyAppearance"); }
    void setEngineInUse(bool inUse) override { calls.push_back(inUse ? "engine in use" : "engine free"); }

    void answerStats() {
        // Moved out first, because an answer may lead the shell to ask again. The new question
        // then waits for the next answerStats() instead of growing the vector being walked.
        auto answers = std::move(statsAnswers);
        statsAnswers.clear();
        for (auto& answer : answers) answer();
    }
};

// The dictation controller as the shell sees it.
class FakeShellDictation final : public ShellDictation {
public:
    // begin(), finish() and cancelForQuit() record the call and leave this alone; the activity
    // moves on when the test assigns it or calls report().
    DictationActivity current = DictationActivity::idle;
    std::optional<std::size_t> recoverable;
    bool hotkeyAvailable = true;
    std::vector<std::string> calls;
    std::function<void()> duringQuit; // what happens while the quit waits for the dictation

    DictationActivity activity() const override { return current; }
    void begin(bool handsFree) override { calls.push_back(handsFree ? "begin hands-free" : "begin"); }
    void finish() override { calls.push_back("finish"); }
    void recoverLast() override { calls.push_back("recoverLast"); }
    std::optional<std::size_t> recoverableSamples() const override { return recoverable; }
    void applySettings() override { calls.push_back("applySettings"); }
    void cancelForQuit() override {
        calls.push_back("cancelForQuit");
        // Runs after the entry is made and before the call returns, so calls recorded by it come
        // after "cancelForQuit".
        if (duringQuit) duringQuit();
    }
    bool startHotkey() override {
        // Recorded before the answer, so an attempt that fails for want of the hotkey is counted
        // too.
        calls.push_back("startHotkey");
        return hotkeyAvailable;
    }
    void setHotkeySuspended(bool suspended) override { calls.push_back(suspended ? "suspend" : "resume"); }
    void setHotkeyTesting(bool testing) override { calls.push_back(testing ? "test key" : "end key test"); }

    void report(DictationActivity activity) {
        // Stored before the callback, so a listener that asks activity() gets the value it was
        // handed. Reporting the same activity twice runs the listener twice.
        current = activity;
        if (onActivity) onActivity(activity);
    }
};

} // namespace tarvish::testing
