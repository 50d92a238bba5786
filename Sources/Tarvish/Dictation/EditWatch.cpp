/*
 * Runs one watch as a chain of steps: sleep sets a timer, poll asks for the text, a background
 * task looks for the passage, and matched either sleeps again or ends the watch through evaluate
 * or lost. Each good match updates lastEdited_, so the final decision rests on the last edit seen
 * and not on a fresh read. evaluate compares that edit with a baseline, learn stores what it is
 * worth and announce tells the user. The fields that change between polls are touched on the main
 * thread only.
 */
#include "Tarvish/Dictation/EditWatch.h"

#include "TarvishCore/Storage/CorrectionMemory.h"
#include "TarvishCore/Support/Localization.h"
#include "TarvishCore/Support/Log.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <algorithm>
#include <chrono>

namespace tarvish {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t submittedOutput = 601; // characters after a terminal's line: it was run
constexpr const char* docsHost = "docs.google.com";

std::string trimmed(std::string_view text) { return std::string(UnicodeText::trimmingWhitespaceAndNewlines(text)); }

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : separator) + part;
    return text;
}

} // namespace

// The floors meet the fractions where they take over, so the budget never drops as the text grows:
// in a field 11 characters allow 6 and 12 allow 12 / 2 = 6. A 40-character passage may differ by
// 20 in a field, 13 on screen and 10 in a terminal.
std::size_t EditWatch::budget(std::size_t characters, bool terminal, bool screen) {
    if (terminal) return characters > 15 ? characters / 4 : 4;
    if (screen) return characters > 17 ? characters / 3 : 6;
    return characters > 11 ? characters / 2 : 6;
}

void EditWatch::start(Surroundings surroundings, Target target) {
    Log::info(target.screen ? "watching the window for edits (screen text)" : "watching the field for edits");
    // shared_from_this needs an owning shared_ptr, so the first sleep comes after construction and
    // not from the constructor. The private constructor also rules out std::make_shared.
    std::shared_ptr<EditWatch> watch(new EditWatch(std::move(surroundings), std::move(target)));
    watch->sleep();
}

// The later initializers read the members, not the parameters, which have been moved from by then.
// This relies on surroundings_ and target_ being declared before deadline_ and budget_.
EditWatch::EditWatch(Surroundings surroundings, Target target)
    : surroundings_(std::move(surroundings)), target_(std::move(target)),
      deadline_(surroundings_.clock.now() + (target_.screen ? 150s : 180s)),
      budget_(budget(UnicodeText::characterCount(target_.inserted), target_.terminal, target_.screen)) {}

// Asked again at each poll and before learning, because the user can switch the setting off while
// a watch is running. Screen text needs both settings.
bool EditWatch::learningAllowed() const {
    const auto& settings = surroundings_.app.settings();
    return settings.learnFromEdits && (!target_.screen || settings.learnByReadingScreen);
}

// The watch keeps itself alive through the timer's action until its next step.
void EditWatch::sleep() {
    auto self = shared_from_this();
    wait_ = surroundings_.clock.schedule(target_.screen ? 2500ms : 1500ms, false, surroundings_.mainThread,
                                         [self] { self->poll(); });
}

void EditWatch::poll() {
    wait_.reset();
    // The references in surroundings_ are borrowed from the owner, so after a wait its life is
    // checked before the settings are read.
    if (ownerGone()) return;
    if (!learningAllowed()) {
        Log::info("edit watch stopped: learning switched off");
        return;
    }
    auto self = shared_from_this();
    target_.read([self](std::optional<std::string> text) {
        if (self->ownerGone()) return;
        if (!text) return self->lost();
        // A terminal search starts from where the last match ended; the first one has no hint,
        // whatever the target says. The value is copied here because matched changes terminalHint_
        // on the main thread.
        const auto hint = self->target_.terminal ? self->terminalHint_ : self->target_.hint;
        self->surroundings_.background.post([self, text = std::move(*text), hint] {
            auto match = EditLearner::locateSpan(self->target_.inserted, text, hint);
            self->surroundings_.mainThread.post([self, match = std::move(match)] { self->matched(match); });
        });
    });
}

void EditWatch::matched(const std::optional<EditLearner::Match>& match) {
    if (ownerGone()) return;
    // One miss is forgiven, since the passage may be out of reach for a single read. A second miss
    // in a row, or one at the deadline, ends the watch; a good match in between clears missed_.
    if (!match || match->cost > budget_) {
        if (missed_ || surroundings_.clock.now() >= deadline_) return lost();
        missed_ = true;
        return sleep();
    }
    if (target_.screen) {
        // The first sighting is the baseline on screen, so differences that were there from the
        // start, such as misread characters, do not count as edits. An edit made before that first
        // read becomes part of the baseline too. Going back to the baseline text clears the edit.
        if (!firstSeen_) firstSeen_ = match->text;
        lastEdited_ = match->text != *firstSeen_ ? std::optional(match->text) : std::nullopt;
    } else if (target_.terminal) {
        lastEdited_ = match->cost == 0 ? std::nullopt : std::optional(match->text);
    } else if (match->cost > 0) {
        lastEdited_ = match->text;
    }
    if (target_.terminal) {
        // With total 1000 and end 300, 700 characters follow the passage and the watch ends; with
        // total 800 only 500 follow and it goes on. The check comes after lastEdited_ is updated,
        // so this last read still counts.
        if (match->total - match->end >= submittedOutput) return evaluate();
        terminalHint_ = match->end;
    }
    if (surroundings_.clock.now() >= deadline_) return evaluate();
    located_ = true;
    missed_ = false;
    sleep();
}

// A passage that was found earlier and is now gone has probably been sent or removed, so the last
// edit seen is evaluated. If it was never found there is nothing to learn from, and only the tip
// may be shown. firstDocsLearningTip is asked last, so it is not called when the tip could not be
// shown anyway.
void EditWatch::lost() {
    if (located_) return evaluate();
    Log::info("edit learning unavailable here (inserted text not visible in the field)");
    if (target_.url && target_.url->find(docsHost) != std::string::npos && surroundings_.controllerIdle() &&
        surroundings_.app.firstDocsLearningTip())
        surroundings_.hud.show(HUDPhase::error(L10n::tr("Google 文档里学不到修改 · 需开启它的屏幕阅读器支持")), 5.0);
}

void EditWatch::evaluate() {
    if (!lastEdited_) {
        Log::info("edit watch ended: no change");
        return;
    }
    if (!learningAllowed()) {
        Log::info("edit watch stopped: learning switched off");
        return;
    }
    // Trimming both sides keeps blank space around the passage from counting as a change.
    const std::string before = trimmed(target_.screen && firstSeen_ ? *firstSeen_ : target_.inserted);
    const std::string after = trimmed(*lastEdited_);
    switch (EditLearner::classify(before, after)) {
    case EditLearner::Verdict::unchanged:
    case EditLearner::Verdict::layoutOnly:
        Log::info("edit watch ended: only spacing / line breaks changed");
        return;
    case EditLearner::Verdict::tooLarge:
        Log::info("edit watch ended: change too large to be a correction (rewrite or new text)");
        return;
    case EditLearner::Verdict::correction: learn(before, after);
    }
}

// Stores the correction at once and then, for edits that touch words, asks for dictionary terms in
// the background. announce is reached on both paths, with an empty list when no terms are
// requested.
void EditWatch::learn(const std::string& before, const std::string& after) {
    const auto split = EditLearner::split(before, after);
    auto& corrections = surroundings_.app.corrections();
    bool remembered = false;
    if (!target_.screen) {
        // Punctuation is learned only once sighting confirms its key. A word fix with a new comma
        // habit stores just the word part; when the habit is repeated, both are stored. A first
        // edit of punctuation alone leaves text empty and stores nothing.
        const bool repeated = split.punctuationKey && corrections.sighting(*split.punctuationKey);
        const auto text = repeated ? (split.content ? split.both : split.punctuation) : split.content;
        if (text) {
            corrections.add(before, *text);
            remembered = true;
            Log::info("remembered a correction (" + std::to_string(corrections.all().size()) + " total" +
                      (repeated ? ", incl. a repeated punctuation habit" : "") + ")");
        }
    }
    if (!remembered) Log::info("punctuation-only edit, first time: counted, not learned yet");

    const auto& settings = surroundings_.app.settings();
    if (!((split.content || split.touchesWord) && settings.learnFromEdits && settings.provider != ProviderKind::offline))
        return announce({}, remembered);
    auto self = shared_from_this();
    const std::string inserted = target_.screen ? before : target_.inserted;
    surroundings_.background.post([self, inserted, before, after, remembered] {
        if (self->ownerGone()) return;
        auto terms = self->surroundings_.app.correctedTerms(inserted, after);
        self->surroundings_.mainThread.post([self, terms = std::move(terms), before, after, remembered]() mutable {
            if (self->ownerGone()) return;
            // A term from screen text must appear literally in the edited passage. For "open the
            // Kanban board" the term "Kanban" stays and "backlog" is dropped.
            if (self->target_.screen)
                std::erase_if(terms, [&](const std::string& term) { return after.find(term) == std::string::npos; });
            const std::string evidence(UnicodeText::prefix(before + " → " + after, 200));
            const auto added = self->surroundings_.app.addTerms(terms, TermOrigin::Source::edit, {evidence});
            if (!added.empty())
                Log::info("learned " + std::to_string(added.size()) + " term(s) from an edit" +
                          (self->target_.terminal ? " (terminal)" : self->target_.screen ? " (screen text)" : ""));
            self->announce(added, remembered);
        });
    });
}

void EditWatch::announce(const std::vector<std::string>& added, bool remembered) {
    if (!surroundings_.controllerIdle()) return;
    auto& hud = surroundings_.hud;
    if (!added.empty()) {
        DictationModel* app = &surroundings_.app;
        // The undo captures the app and not the watch, which may have ended by the time it is
        // used. It edits the settings current at that moment, so other changes made since are
        // kept. Only the terms are taken back; a remembered correction stays.
        hud.model().undo = [app, added] {
            TarvishSettings settings = app->settings();
            std::erase_if(settings.dictionary, [&](const std::string& entry) {
                return std::find(added.begin(), added.end(), entry) != added.end();
            });
            app->setSettings(settings);
            Log::info("undid " + std::to_string(added.size()) + " learned term(s)");
        };
        hud.model().lastLatency.reset();
        hud.show(HUDPhase::learned(L10n::tr("已加入词典：") + joined(added, L10n::tr("、"))), 5.0);
    } else if (remembered) {
        hud.show(HUDPhase::done(L10n::tr("已记住你的修改")), 2.5);
    }
}

} // namespace tarvish
