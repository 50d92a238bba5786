// Learning the user's vocabulary from use and from history edits, and the dictionary shared with the
// paired phone.

#include "Tarvish/App/AppModel.h"

#include "TarvishCore/Engine/CorrectedTerms.h"
#include "TarvishCore/Engine/TermHarvester.h"
#include "TarvishCore/Rewrite/Rewriter.h"
#include "TarvishCore/Storage/CorrectionMemory.h"
#include "TarvishCore/Support/Clock.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/Log.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <algorithm>

namespace tarvish {

namespace {

constexpr std::size_t dueCount = 4;       // more waiting dictations than this make harvesting due
constexpr double dueAge = 1200;           // seconds the oldest waiting dictation may wait
// Five seconds beyond `dueAge`: the age test is a strict comparison, so a check at exactly 1200
// seconds could find the oldest dictation not yet due.
constexpr auto recheckDelay = std::chrono::seconds(1205);
constexpr std::size_t batchCharacters = 6000;
// Ends even a forced run. What still waits then stays queued for a later harvestIfDue.
constexpr int batchesPerRun = 60;
constexpr int historyExamined = 3000;
constexpr std::size_t evidenceLength = 200;

bool neverRead(const std::optional<std::string>& bundleID) {
    return TarvishSettings::neverReadContext().contains(bundleID.value_or(""));
}

// The focused field's text that helps tell a term from a slip: title, text before and after the caret.
std::optional<std::string> contextText(const std::optional<DictationContext>& context) {
    if (!context) return std::nullopt;
    std::vector<std::string> parts;
    for (const auto* part : {&context->windowTitle, &context->textBefore, &context->textAfter})
        if (*part) parts.push_back(**part);
    std::string joined;
    // The separator goes before each part but the first: a title "Notes" and a following text
    // "end" give "Notes", a line break and "end".
    for (std::size_t index = 0; index < parts.size(); ++index) joined += (index ? "\n" : "") + parts[index];
    if (joined.empty()) return std::nullopt;
    return joined;
}

// The newest dictations made before `until`, leaving out the applications whose text is never read; they
// read the history, so never on the GUI thread.
std::vector<HistoryItem> dictationsBefore(HistoryStore& history, std::chrono::system_clock::time_point until) {
    // The limit applies before the filter, so excluded applications use up part of the 3000 and
    // the result can be shorter. The order of `recent` is kept.
    std::vector<HistoryItem> items = history.recent(historyExamined);
    std::erase_if(items, [&](const HistoryItem& item) { return item.createdAt >= until || neverRead(item.bundleID); });
    return items;
}

// Terms are equal when their vocabulary keys are, so spellings that share a key count as one term.
bool containsIgnoringCase(const std::vector<std::string>& terms, const std::string& term) {
    const std::string key = VocabularyMemory::key(term);
    return std::any_of(terms.begin(), terms.end(),
                       [&](const std::string& other) { return VocabularyMemory::key(other) == key; });
}

} // namespace

// Asked again before each batch and each answer, because the settings or the backend can change
// while a worker runs.
bool AppModel::learningAvailable() const {
    return settings_.learnFromEdits && settings_.provider != ProviderKind::offline && rewriter_->backend().has_value();
}

// Shared, because the closures of a run hand it back and forth between the worker and the GUI
// thread until the last batch is done.
std::shared_ptr<Rewriter> AppModel::learningRewriter() const {
    return std::make_shared<Rewriter>(rewriter_->backend(), RewriteModel::haiku, environment_.rewriteSession);
}

void AppModel::queueForLearning(const std::string& id, const std::string& text,
                                const std::optional<DictationContext>& context,
                                const std::optional<std::string>& bundleID) {
    if (!learningAvailable() || neverRead(bundleID)) return;
    vocabulary_->enqueue(id, text, contextText(context), environment_.clock.now());
    harvestIfDue(false);
}

// Starts a run now, or plans a later look. With four dictations waiting and the oldest 300 seconds
// old, neither limit is passed and a check is scheduled; a fifth dictation starts the run at once.
void AppModel::harvestIfDue(bool force) {
    if (!learningAvailable() || harvesting_ || vocabulary_->pendingCount() == 0) return;
    const auto oldest = vocabulary_->oldestPending();
    const double age = oldest ? std::chrono::duration<double>(environment_.clock.now() - *oldest).count() : 0;
    if (force || vocabulary_->pendingCount() > dueCount || age > dueAge) {
        // Set before the batch is posted, so a second call that arrives in between cannot start a
        // parallel run. finishHarvest clears it.
        harvesting_ = true;
        auto rewriter = learningRewriter();
        onMain([this, rewriter, force] { harvestBatch(rewriter, force, 0, 0); });
        return;
    }
    // One planned check is enough, since it weighs the whole queue again and plans another if
    // nothing is due yet.
    if (harvestCheckScheduled_) return;
    harvestCheckScheduled_ = true;
    harvestCheck_ = environment_.clock.schedule(recheckDelay, false, environment_.main, lifetime_.guard([this] {
        harvestCheckScheduled_ = false;
        harvestIfDue(false);
    }));
}

// A loop spread over two threads: the batch is taken on the GUI thread, read by the worker, and
// the closure that comes back stores the terms and calls this again. The two counters travel as
// arguments.
void AppModel::harvestBatch(std::shared_ptr<Rewriter> rewriter, bool force, int batches, int added) {
    // Learning may have been switched off or the queue emptied since the last batch. Like every
    // other way out, this goes through finishHarvest, or `harvesting_` would stay set and block
    // later runs.
    if (!learningAvailable() || vocabulary_->pendingCount() == 0) {
        finishHarvest(batches, added);
        return;
    }
    ++batches;
    auto batch = vocabulary_->takePending(batchCharacters);
    // The worker gets its own copy of the dictionary, because `settings_` may change on the GUI
    // thread meanwhile.
    offMain([this, rewriter, force, batches, added, batch, vocabulary = vocabulary_,
             dictionary = settings_.dictionary]() -> Done {
        std::vector<std::string> learned;
        std::optional<TermHarvester::Failure::Kind> failure;
        try {
            learned = TermHarvester::harvest(batch, *vocabulary, dictionary, *rewriter);
        } catch (const TermHarvester::Failure& error) {
            failure = error.kind();
        }
        return [this, rewriter, force, batches, added, batch, learned, failure]() mutable {
            // Only an unreachable service returns the batch to the queue, and it ends the run, as
            // the next batch would most likely fail too. After other failures the batch is given
            // up and the run goes on, so one bad reply cannot hold up the queue.
            if (failure == TermHarvester::Failure::Kind::unreachable) {
                vocabulary_->requeue(batch);
                Log::info("vocabulary: cleanup service unreachable, " + std::to_string(batch.size()) +
                          " dictation(s) kept for later");
                finishHarvest(batches, added);
                return;
            }
            if (failure) {
                Log::info("vocabulary: unreadable reply, skipped " + std::to_string(batch.size()) + " dictation(s)");
            } else {
                // Built on the settings of this moment, not on the copy the worker had, so edits
                // made during the request survive. The check runs against the growing list, which
                // also catches a term that `learned` holds twice.
                TarvishSettings next = settings_;
                std::vector<std::string> fresh;
                for (const std::string& term : learned)
                    if (!containsIgnoringCase(next.dictionary, term)) {
                        next.dictionary.push_back(term);
                        fresh.push_back(term);
                    }
                if (!fresh.empty()) {
                    added += static_cast<int>(fresh.size());
                    setSettings(next);
                }
            }
            // An unforced run stops once four or fewer dictations wait; a forced one goes on until
            // the queue is empty or 60 batches are done. The call that finds the queue empty is
            // not counted as a batch.
            const bool more = (force || vocabulary_->pendingCount() > dueCount) && batches < batchesPerRun;
            if (more)
                harvestBatch(rewriter, force, batches, added);
            else
                finishHarvest(batches, added);
        };
    });
}

// The flag is cleared last, so a harvestIfDue set off by the tick still finds this run active and
// returns.
void AppModel::finishHarvest(int batches, int added) {
    Log::info("vocabulary: looked at " + std::to_string(batches) + " batch(es), learned " + std::to_string(added) +
              " term(s) from use");
    bumpVocabularyTick();
    harvesting_ = false;
}

// Two marks steer this: `historyOfferedAt` says the user is to be asked, `harvestedThrough` that
// the matter is settled. With either one set there is nothing to look for.
void AppModel::backfillVocabularyIfNeeded() {
    if (!learningAvailable() || vocabulary_->harvestedThrough() || vocabulary_->historyOfferedAt()) return;
    // Taken before the worker starts, so a dictation made while it reads does not count as an
    // earlier one.
    const auto now = environment_.clock.now();
    offMain([this, history = history_, now]() -> Done {
        const bool earlier = !dictationsBefore(*history, now).empty();
        return [this, now, earlier] {
            // Another look that answered first has decided it.
            if (vocabulary_->harvestedThrough() || vocabulary_->historyOfferedAt()) return;
            if (earlier) {
                vocabulary_->setHistoryOfferedAt(now);
                Log::info("vocabulary: earlier dictations in the history; asking before looking at them");
            } else {
                // With no earlier dictations there is nothing to ask, so the matter is settled
                // without an offer.
                vocabulary_->setHarvestedThrough(now);
            }
            bumpVocabularyTick();
        };
    });
}

// Answers nullopt at once when no offer is open, otherwise later, after the history is read. A
// count of zero also becomes nullopt, for instance when the offered dictations have been deleted
// since.
void AppModel::readHistoryOffer(std::function<void(std::optional<int>)> answered) {
    const auto offeredAt = vocabulary_->historyOfferedAt();
    if (!learningAvailable() || vocabulary_->harvestedThrough() || !offeredAt) return answered(std::nullopt);
    offMain([history = history_, until = *offeredAt, answered = std::move(answered)]() -> Done {
        const int count = static_cast<int>(dictationsBefore(*history, until).size());
        return [count, answered] { answered(count == 0 ? std::nullopt : std::optional(count)); };
    });
}

void AppModel::answerHistoryOffer(bool learn) {
    if (vocabulary_->harvestedThrough()) return;
    const auto now = environment_.clock.now();
    const bool reading = learn && learningAvailable();
    // The offer's own time is the limit, so dictations made between the offer and the answer are
    // not read as earlier ones.
    const auto until = vocabulary_->historyOfferedAt().value_or(now);
    offMain([this, history = history_, now, until, reading]() -> Done {
        std::vector<HistoryItem> offered = reading ? dictationsBefore(*history, until) : std::vector<HistoryItem>{};
        return [this, now, reading, offered = std::move(offered)] {
            if (vocabulary_->harvestedThrough()) return; // a second answer came first
            // The list runs from newest to oldest, so walking it backwards queues the oldest
            // first. Each item keeps its own creation time.
            for (auto item = offered.rbegin(); item != offered.rend(); ++item)
                vocabulary_->enqueue(item->id, item->text, std::nullopt, item->createdAt);
            vocabulary_->setHarvestedThrough(now);
            bumpVocabularyTick();
            Log::info(reading ? "vocabulary: looking at " + std::to_string(offered.size()) +
                                    " earlier dictation(s) once, as the user agreed"
                              : "vocabulary: the user kept earlier dictations out of learning");
            // Forced, so even one or two earlier dictations are read now instead of waiting for
            // the limits.
            if (!offered.empty()) harvestIfDue(true);
        };
    });
}

// Returns only the terms really added. With "Qt" in the dictionary, the input " Qt ", "Rust",
// "Rust" gives just "Rust".
std::vector<std::string> AppModel::addTerms(const std::vector<std::string>& terms, TermOrigin::Source source,
                                            const std::vector<std::string>& evidence) {
    std::vector<std::string> kept;
    for (const std::string& raw : terms) {
        std::string term = std::string(UnicodeText::trimmingWhitespaceAndNewlines(raw));
        if (term.empty() || containsIgnoringCase(settings_.dictionary, term) || containsIgnoringCase(kept, term))
            continue;
        kept.push_back(std::move(term));
    }
    if (kept.empty()) return kept;
    const auto now = environment_.clock.now();
    // The origins are recorded first, so whatever reacts to the new settings already finds them.
    for (const std::string& term : kept) vocabulary_->record(term, source, evidence, now);
    TarvishSettings next = settings_;
    next.dictionary.insert(next.dictionary.end(), kept.begin(), kept.end());
    setSettings(next);
    return kept;
}

// The text is saved first, whatever the learning brings. Refreshing the last result and learning
// from the change are then two separate jobs off the GUI thread.
void AppModel::learnFromHistoryEdit(const HistoryItem& item, const std::string& edited,
                                    std::function<void(std::string)> done) {
    history_->updateText(item.id, edited, item.outcome);
    if (lastResult_ && lastResult_->id == item.id)
        // Read back after the queued edit, off the GUI thread.
        offMain([this, id = item.id, history = history_]() -> Done {
            auto newest = history->recent(1);
            return [this, id, newest = std::move(newest)] {
                // Checked again, because a new dictation may have become the last result while the
                // history was read.
                if (lastResult_ && lastResult_->id == id)
                    setLastResult(newest.empty() ? std::nullopt : std::optional<HistoryItem>(newest.front()));
            };
        });
    const std::string before = std::string(UnicodeText::trimmingWhitespaceAndNewlines(item.text));
    // Stays null without a backend, and the learner then receives a null rewriter.
    auto learner = rewriter_->backend() ? learningRewriter() : nullptr;
    offMain([this, before, edited, done, learner, settings = settings_, corrections = corrections_]() -> Done {
        auto learning = EditLearner::learnFromHistoryEdit(before, edited, settings, *corrections, learner.get());
        return [this, before, edited, done, learning] {
            std::vector<std::string> added;
            // addTerms leaves out terms already known, so `added` can be shorter than
            // `learning.terms`; log and status go by `added`.
            if (!learning.terms.empty())
                added = addTerms(learning.terms, TermOrigin::Source::edit,
                                 {std::string(UnicodeText::prefix(before + " → " + edited, evidenceLength))});
            std::string line = "history edit: saved";
            if (learning.remembered) line += ", remembered as a correction";
            Log::info(line + ", " + std::to_string(added.size()) + " term(s) learned");
            std::string status;
            // New terms take precedence: an edit that also left a remembered correction shows only
            // the terms, while the log names both.
            if (!added.empty()) {
                std::string joined;
                for (std::size_t index = 0; index < added.size(); ++index) joined += (index ? L10n::tr("、") : "") + added[index];
                status = L10n::tr("已保存 · 已加入词典：") + joined;
            } else {
                status = L10n::tr(learning.remembered ? "已保存 · 已记住你的修改" : "已保存");
            }
            if (done) done(status);
        };
    });
}

void AppModel::learningSwitched(bool on) {
    if (on) {
        backfillVocabularyIfNeeded();
        return;
    }
    // Switching on again therefore starts with an empty queue.
    vocabulary_->dropPending();
    Log::info("learning switched off: queued dictations dropped");
}

void AppModel::sendDictionaryToPhone() {
    if (!phoneMic_->connected()) return;
    const std::string payload = dictionarySync_.payload(settings_.dictionary);
    // Saved after the payload is built, so the file includes anything that step changed in the
    // sync state.
    dictionarySync_.save(supportDir_ / "dictionary-sync.json");
    phoneMic_->send(payload);
}

void AppModel::receiveDictionary(const std::string& payload) {
    const std::size_t before = settings_.dictionary.size();
    if (auto merged = dictionarySync_.merge(payload, settings_.dictionary)) {
        TarvishSettings next = settings_;
        next.dictionary = *merged;
        // Marks the change as the phone's for the length of setSettings only, so code that must
        // tell it from a local edit has to look during that call.
        applyingRemoteDictionary_ = true;
        setSettings(next);
        applyingRemoteDictionary_ = false;
        Log::info("dictionary synced with the iPhone: " + std::to_string(before) + " → " +
                  std::to_string(merged->size()) + " term(s)");
    } else {
        Log::info("dictionary synced with the iPhone: no change");
    }
    // Saved even when the dictionary stayed the same, since the merge may have moved the sync
    // state on.
    dictionarySync_.save(supportDir_ / "dictionary-sync.json");
}

} // namespace tarvish
