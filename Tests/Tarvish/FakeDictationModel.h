/*
 * Answers the dictation controller from plain fields that the test sets, and notes its requests in
 * log or in fields. The history and the corrections are real stores under the test's folder. A
 * history write takes one of two ways: through the store's own queue, or directly with an answer
 * collected in heldAnswers_. On both ways the answer reaches the caller as a task posted to the
 * main executor, not from inside addHistory.
 */
#pragma once

#include "Tarvish/Dictation/DictationModel.h"
#include "TarvishCore/Storage/CorrectionMemory.h"
#include "TarvishCore/Storage/HistoryStore.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace tarvish::testing {

// The application model as the dictation controller sees it, with a real history store in the test's
// folder; the rest is state the test sets and reads. The history's answers come through `mainThread`,
// or wait for answerHistory() while the test holds them.
class FakeDictationModel final : public DictationModel {
public:
    // The executor is kept by reference, so it has to outlive the model. The two stores get
    // separate places under one folder.
    FakeDictationModel(const std::filesystem::path& folder, MainThreadExecutor& mainThread)
        : history(folder / "history"), memory(folder / "corrections"), mainThread_(mainThread) {}

    HistoryStore history;
    CorrectionMemory memory;
    std::vector<std::string> termsToFind; // what the language model answers for corrected terms
    bool docsTipShown = false;
    TarvishSettings current;
    std::string engineMessage; // empty: ready
    bool engineFailing = false; // with a message: the model failed rather than loads
    bool microphone = true;
    bool online = true;
    bool backend = false;
    bool isolationModels = false;
    bool isolationInBuild = true;
    std::set<std::string> profiles; // devices with a voice profile
    std::vector<std::string> log;   // "prewarm", "warmUp", "learnVoice <device> <name>", "queue <text>", "pending <text>"
    std::optional<VoiceIsolation::Decision> lastIsolation;
    std::optional<std::string> pendingText;
    bool phoneIsReady = false;
    bool phoneAccepts = false;                             // phoneBegin starts the phone's recording
    std::function<void(std::span<const float>)> phoneAudio; // what the phone sends, once it records
    bool historyFails = false;
    bool historyFull = false; // a failing history fails for lack of space
    bool historyInTemporaryFolder = false;
    bool historyHeld = false;
    bool historyQueued = false; // written on the store's queue, as the application writes it
    std::function<void(const std::string&)> phoneFailure;

    // Gives a reference to current, so a change the test makes there shows through without another
    // call.
    const TarvishSettings& settings() const override { return current; }
    void setSettings(const TarvishSettings& settings) override { current = settings; }
    std::string engineStatusMessage() const override { return engineMessage; }
    bool engineFailed() const override { return engineFailing; }
    void retryEngine() override { log.push_back("retryEngine"); }
    bool microphoneAuthorized() const override { return microphone; }
    bool isOnline() const override { return online; }
    EngineOptions engineOptions() const override { return current.engineOptions(); }
    bool wantsWhisper() const override { return false; }
    bool rewriteConfigured() const override { return backend; }
    void prewarmRewriter(const EngineOptions&) override { log.push_back("prewarm"); }
    void warmUpForDictation() override { log.push_back("warmUp"); }
    bool hasIsolationModels() const override { return isolationModels; }
    bool isolationOffered() const override { return isolationInBuild; }
    std::optional<double> isolationDownloadFraction() const override { return std::nullopt; }
    // Gives the device back only when the setting is on, the models are there, a device is named
    // and it has a voice profile. If one of these is missing there is no isolation.
    std::optional<std::string> isolationDevice(const std::optional<std::string>& uid) const override {
        if (!current.onlyMyVoice || !isolationModels || !uid || !profiles.contains(*uid)) return std::nullopt;
        return uid;
    }
    bool hasVoiceProfile(const std::string& uid) const override { return profiles.contains(uid); }
    std::pair<int, int> voiceLearningProgress(const std::string&) const override { return {0, 5}; }
    void learnVoice(std::vector<float>, std::string device, std::string name) override {
        log.push_back("learnVoice " + device + " " + name);
    }
    void setLastIsolation(const VoiceIsolation::Decision& decision) override { lastIsolation = decision; }
    void addHistory(const HistoryItem& item, std::vector<float> recording,
                    std::function<void(HistoryWrite)> answered) override {
        // The store answers later, so its answer is posted on to the main executor. The callback
        // holds this, so the model has to stay alive until the queue is done. The failure flags
        // and historyHeld have no effect on this way.
        if (historyQueued)
            return history.queueAdd(item, std::move(recording), [this, answered](HistoryWrite answer) {
                mainThread_.post([answered, answer] { answered(answer); });
            });
        HistoryItem entry = item;
        // The recording is saved before the entry is added, because the stored entry has to carry
        // the name of its audio file. The copy is needed since the item passed in is constant.
        if (!recording.empty()) entry.audioFile = history.saveAudio(recording, item.id);
        // With historyFails set, the store's add is not reached at all, and lack of space is
        // reported only if historyFull is set too. historyFull alone changes nothing.
        HistoryWrite answer{.stored = !historyFails && history.add(entry), .noSpace = historyFails && historyFull};
        // True when the entry was stored and there was sound to save but no file came of it. An
        // empty recording does not count as lost.
        answer.withoutRecording = answer.stored && !recording.empty() && !entry.audioFile;
        answer.temporaryFolder = answer.stored && historyInTemporaryFolder;
        // The answer joins the list even when nothing is held. Turning historyHeld off therefore
        // releases the earlier answers together with the next one, in the order of the writes.
        heldAnswers_.push_back([answered, answer] { answered(answer); });
        if (!historyHeld) answerHistory();
    }
    void answerHistory() {
        // The list is emptied before the first answer is posted, so an answer that leads to a new
        // history write adds to a fresh list and not to the one being walked.
        for (auto& answer : std::exchange(heldAnswers_, {})) mainThread_.post(std::move(answer));
    }
    std::size_t heldHistoryAnswers() const { return heldAnswers_.size(); }
    std::filesystem::path historyFolder() const override { return history.directory(); }
    std::optional<std::chrono::system_clock::time_point> historyClearedBefore() const override {
        return history.clearedBefore();
    }
    void queueForLearning(const std::string&, const std::string& text, const std::optional<DictationContext>&,
                          const std::optional<std::string>&) override {
        log.push_back("queue " + text);
    }
    void setPendingText(const std::string& text) override { pendingText = text; }
    void setTriggerDown(bool) override {}
    CorrectionMemory& corrections() override { return memory; }
    // Compares terms exactly, letter case included, and returns just those it appended. With "A"
    // in the dictionary, adding "A", "B", "B" returns "B" once, because the second "B" finds the
    // first.
    std::vector<std::string> addTerms(const std::vector<std::string>& terms, TermOrigin::Source,
                                      const std::vector<std::string>&) override {
        std::vector<std::string> added;
        for (const auto& term : terms)
            if (std::find(current.dictionary.begin(), current.dictionary.end(), term) == current.dictionary.end()) {
                current.dictionary.push_back(term);
                added.push_back(term);
            }
        return added;
    }
    std::vector<std::string> correctedTerms(const std::string&, const std::string&) override { return termsToFind; }
    // True on the first call and false afterwards: the exchange reads the flag and sets it in one
    // step. A test that sets docsTipShown beforehand gets false at once.
    bool firstDocsLearningTip() override { return !std::exchange(docsTipShown, true); }
    bool phoneReady() const override { return phoneIsReady; }
    bool phoneHasChannel() const override { return phoneIsReady; }
    std::optional<std::string> firstPhoneName() const override { return std::nullopt; }
    bool phoneBegin(std::function<void(std::span<const float>)> onAudio) override {
        // The callback is kept only when the phone accepts, so after a refusal phoneAudio still
        // holds whatever it held before. A test feeds sound by calling it.
        if (phoneAccepts) phoneAudio = std::move(onAudio);
        return phoneAccepts;
    }
    // Calls done before returning, so the controller has to cope with the end of the phone's
    // recording inside its own call.
    void phoneEnd(std::function<void()> done) override { done(); }
    void setPhoneFailureHandler(std::function<void(const std::string&)> handler) override { phoneFailure = std::move(handler); }

private:
    MainThreadExecutor& mainThread_;
    std::vector<std::function<void()>> heldAnswers_;
};

} // namespace tarvish::testing
