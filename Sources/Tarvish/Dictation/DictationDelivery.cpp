// Delivering a text: into the focused field, onto the clipboard or into the status item, then into the
// history, with the outcome on the HUD and the field watched for the user's edits.
#include "Tarvish/Dictation/DictationController.h"

#include "Tarvish/Dictation/DictationSteps.h"
#include "Tarvish/Dictation/EditWatch.h"

#include "TarvishCore/Engine/EditLearner.h"
#include "TarvishCore/Support/Log.h"

#include <fmt/format.h>

namespace tarvish {

using namespace dictation;

namespace {

constexpr double parkSeconds = 0.7;         // the "no field" pill stays this long before the text flies off
constexpr double parkedFlightSeconds = 1.0; // at least the HUD's flight of a parked text

} // namespace

struct DictationController::DeliveryLook {
    FocusedElement::Focus focus;
    bool secure = false;
    bool trusted = false;
    FocusedElement::FocusKind kind = FocusedElement::FocusKind::unknown({});
    std::optional<std::string> before; // the text before the caret, when the start's context has none
};

void DictationController::deliver(std::shared_ptr<Job> job, DictationOutput output) {
    job->delivering = true;
    const Session& session = job->session;
    // A command the service did not carry out (an error or an empty reply) leaves the selection as it
    // was: the spoken instruction is never inserted in its place.
    const bool commandFailed = session.command && output.rewriteError;
    if (output.text.empty() || commandFailed) {
        // Nothing of it goes to the history; a recording kept to be run again stays on disk with it.
        if (job->seconds >= keptSeconds)
            replaceRecoverable(Recoverable{job->samples, session.context, session.command, job->input, job->inputName, job->id});
        else
            unfinished_.forget(job->id);
        if (commandFailed) {
            Log::info("command failed: " + output.rewriteError->description);
            show(DictationTexts::commandNotCarriedOut(output.rewriteError->description));
        } else if (job->micWasSilent)
            show(DictationTexts::microphoneSilent());
        else
            show(DictationTexts::nothingHeard());
        setPhase(Phase::idle);
        return;
    }
    replaceRecoverable(std::nullopt, job->id);
    // One look at the focus serves every step of the delivery. The text before the caret is read only
    // where the context read at the start of the dictation, in this application, does not hold it.
    const auto& context = session.context;
    const bool needsBefore = !(session.command && context && context->selectedText) &&
                             !(context && context->textBefore && context->bundleID == session.bundleID);
    FocusedElement* focus = &parts_.focus;
    ask<DeliveryLook>([focus, needsBefore] {
        DeliveryLook look;
        look.focus = focus->look();
        look.secure = focus->isSecureContext(look.focus);
        if (look.secure) return look;
        look.trusted = focus->isTrusted();
        if (look.trusted) look.kind = focus->focusKind(look.focus);
        if (needsBefore && look.focus.element) look.before = FocusedElement::textBeforeCaret(*look.focus.element);
        return look;
    }, [this, job, output = std::move(output)](DeliveryLook look) {
        if (current(job->generation)) deliverInto(job, output, look);
    });
}

void DictationController::deliverInto(std::shared_ptr<Job> job, DictationOutput output, const DeliveryLook& look) {
    const Session& session = job->session;
    if (look.secure) {
        Log::info("insert refused: secure context");
        unfinished_.forget(job->id); // a secret field's text never goes to the history
        parts_.inserter.setPasteboard(output.text);
        show(DictationTexts::secureFieldAtDelivery());
        setPhase(Phase::idle);
        return;
    }

    const auto& frontApp = look.focus.frontmost;
    const std::optional<std::string> front = frontApp ? frontApp->identifier : std::nullopt;
    if (session.bundleID && front != session.bundleID) return park(*job, output, DictationTexts::Parked::switchedWindows);
    if (!look.trusted) return insert(job, std::move(output), look);
    const auto& kind = look.kind;
    using Kind = FocusedElement::FocusKind::Kind;
    if (kind.kind == Kind::notText) return park(*job, output, DictationTexts::Parked::noField);
    if (kind.kind == Kind::unknown)
        Log::info("focus not described by the app (role " + kind.role + "); pasting anyway");
    const bool ownWindow = front.value_or("") == parts_.ownIdentifier;
    if (ownWindow && (!parts_.hasKeyWindow || !parts_.hasKeyWindow() || kind.kind == Kind::unknown))
        return park(*job, output, DictationTexts::Parked::noField);
    insert(job, std::move(output), look);
}

void DictationController::insert(std::shared_ptr<Job> job, DictationOutput output, const DeliveryLook& look) {
    const Session& session = job->session;
    std::string text = output.text;
    if (!(session.command && session.context && session.context->selectedText)) {
        const auto& context = session.context;
        const bool contextHere = context && context->textBefore && context->bundleID == session.bundleID;
        text = TextInserter::spaced(output.text, contextHere ? context->textBefore : look.before);
    }
    const auto front = look.focus.frontmost;
    const auto bundleID = front ? front->identifier : std::nullopt;
    if (text.empty()) return inserted(job, output, look.focus, TextInserter::Method::accessibility);
    // The direct write waits on the application; the paste that follows a refused one puts its clipboard
    // work and keys on the same worker, and its bound on the main thread. A cancel, or the end of a quit,
    // before the worker begins the write abandons it: it never runs.
    TextInserter* inserter = &parts_.inserter;
    auto write = std::make_shared<StartGate>();
    job->write = write;
    using Write = FocusedElement::Write;
    ask<Write>([inserter, write, text, bundleID, focus = look.focus] {
        return write->start() ? inserter->writeDirectly(text, bundleID, focus) : Write::notTaken;
    }, [this, job, output = std::move(output), focus = look.focus, text, bundleID](Write written) {
        job->write.reset();
        // Cancelled meanwhile: the dictation was dropped, so nothing is pasted and nothing recorded.
        if (!current(job->generation)) return;
        if (written == Write::taken) return inserted(job, output, focus, TextInserter::Method::accessibility);
        // The text may land yet: a paste could put it in twice. The HUD offers it to copy instead.
        if (written == Write::unanswered) return inserted(job, output, focus, TextInserter::Method::unconfirmed);
        parts_.inserter.pasteOrCopy(text, bundleID, lifetime_.guard([this, job, output, focus](TextInserter::Method method) {
            inserted(job, output, focus, method);
        }), focus, lifetime_.guard([this, job, output, focus] { readLate(*job, output, focus); }));
    });
}

// The application read the paste after the HUD said the text may still come: the log records the paste,
// and the HUD, while it still says that, says the text is in.
void DictationController::readLate(const Job& job, const DictationOutput& output, const FocusedElement::Focus& focus) {
    Log::info("dictation " + job.id + " was read late: inserted via paste");
    const bool hudIsOurs = parts_.hud.model().phase() == deliveredPhase_;
    if (!current(job.generation) || phase_ != Phase::idle || !hudIsOurs) return;
    showOutcome(output, TextInserter::Method::paste, secondsBetween(job.released, parts_.clock.now()), focus);
    deliveredPhase_ = parts_.hud.model().phase();
}

void DictationController::abandonWrite() {
    if (processingJob_ && processingJob_->write) processingJob_->write->abandon();
}

void DictationController::inserted(const std::shared_ptr<Job>& job, const DictationOutput& output,
                                   const FocusedElement::Focus& focus, TextInserter::Method method) {
    // A cancel during the paste drops the dictation: a newer one keeps the HUD and the state, and the
    // history holds no delivery the user called off.
    if (!current(job->generation)) return;
    // The user went to another window before the paste keys: nothing went there.
    if (method == TextInserter::Method::switched) return park(*job, output, DictationTexts::Parked::switchedWindows);
    if (method == TextInserter::Method::notPasted) return park(*job, output, DictationTexts::Parked::clipboardUnread);
    const double latency = secondsBetween(job->released, parts_.clock.now());
    record(*job, output, method, focus.frontmost);
    // The text may land yet, from the write or the paste: the HUD offers it to copy rather than paste again.
    if (method == TextInserter::Method::unconfirmed) parts_.hud.model().copyText = output.text;
    showOutcome(output, method, latency, focus);
    deliveredPhase_ = parts_.hud.model().phase();
    setPhase(Phase::idle);
}

void DictationController::park(const Job& job, const DictationOutput& output, DictationTexts::Parked why) {
    using Parked = DictationTexts::Parked;
    // The user's clipboard that could not be read is left as it is.
    const bool copied = why != Parked::clipboardUnread;
    record(job, output, copied ? TextInserter::Method::clipboardOnly : TextInserter::Method::notPasted, std::nullopt);
    if (copied) parts_.inserter.setPasteboard(output.text);
    Log::info(why == Parked::switchedWindows ? "front app changed during processing; parked in the menu bar"
              : copied ? "no focused text field; parked in the menu bar and copied to clipboard"
                       : "the user's clipboard could not be kept; not pasted, parked in the menu bar");
    parts_.hud.model().parkReason = DictationTexts::parkReason(why);
    parts_.hud.show(HUDPhase::noField());
    deliveredPhase_ = HUDPhase::noField();
    const std::uint64_t generation = job.generation;
    const std::string text = output.text;
    after(parkSeconds, [this, generation, text] {
        const auto frame = statusItemFrame ? statusItemFrame() : std::nullopt;
        auto parked = lifetime_.guard([this, text, announce = frame.has_value()] {
            parts_.app.setPendingText(text);
            if (announce && onParked) onParked();
        });
        // The HUD belongs to a newer dictation by now: the text is parked without the flight.
        if (!current(generation)) return parked();
        if (!frame) {
            parked();
            parts_.hud.hide();
            return;
        }
        parts_.hud.flyText(text, *frame, parked);
    });
    setPhase(Phase::idle);
}

std::string DictationController::outcomeWord(const Job& job, const DictationOutput& output) const {
    if (job.session.command) return "command"; // a failed command is not delivered
    if (output.rewriteError) return "raw-error";
    if (!output.rewrite) return "raw";
    return std::string(toString(output.rewrite->outcome));
}

void DictationController::record(const Job& job, const DictationOutput& output, TextInserter::Method method,
                                 const std::optional<RunningApplication>& insertedInto) {
    const Session& session = job.session;
    const std::string& id = job.id;
    const double latency = secondsBetween(job.released, parts_.clock.now());
    const std::string outcome = outcomeWord(job, output);
    HistoryItem item{id, parts_.clock.now(), output.text, output.primary.text, session.appName, session.bundleID,
                     job.seconds, latency, outcome, std::nullopt, 0};
    addToHistory(item, job.keepAudio ? job.samples : std::vector<float>{},
                 [this, generation = job.generation, method](HistoryWrite answer) {
        if (auto notice = historyNotice(answer, method)) showHistoryNotice(generation, std::move(*notice));
    });
    if (!session.command) {
        watchEdits(job, output, insertedInto);
        parts_.app.queueForLearning(id, output.text, session.context, session.bundleID);
    }
    Log::info(fmt::format("dictation {:.1f}s audio, latency {:.2f}s (asr {:.2f}/{:.2f}, rewrite {:.2f}), {}, inserted via {}, app {}",
                          job.seconds, latency, output.primary.seconds, output.secondary ? output.secondary->seconds : -1.0,
                          output.rewrite ? output.rewrite->seconds : -1.0, outcome, toString(method),
                          session.bundleID.value_or("?")));
    if (!output.text.empty() && job.learnDevice)
        parts_.app.learnVoice(job.samples, *job.learnDevice, job.deviceName);
}

std::optional<DictationNotice> DictationController::historyNotice(const HistoryWrite& answer,
                                                                  TextInserter::Method method) {
    if (!answer.stored) return DictationTexts::notStored(method, answer.noSpace);
    if (answer.temporaryFolder && !std::exchange(toldOfTemporaryHistory_, true))
        return DictationTexts::historyInTemporaryFolder(method);
    if (answer.withoutRecording) return DictationTexts::storedWithoutRecording(method);
    return std::nullopt;
}

// The history answers after the outcome was shown, behind a locked database seconds later: what it says
// takes the place of this dictation's outcome, or comes back once that has faded.
void DictationController::showHistoryNotice(std::uint64_t generation, DictationNotice notice) {
    const HUDPhase& shown = parts_.hud.model().phase();
    const bool hudIsOurs = shown.kind() == HUDPhase::Kind::hidden || shown == deliveredPhase_;
    if (!current(generation) || phase_ != Phase::idle || unfinished_.quitting() || !hudIsOurs) return;
    // A parked text is about to fly into the status icon, which hides the pill: the note follows.
    if (shown.kind() == HUDPhase::Kind::noField)
        return after(parkSeconds + parkedFlightSeconds,
                     [this, generation, notice] { showHistoryNotice(generation, notice); });
    show(notice);
}

// Only the field the text went into is watched: in the application of the dictation, still in front, and
// one whose text may be learned from. A parked text, another application's field or a password manager
// is never read.
void DictationController::watchEdits(const Job& job, const DictationOutput& output,
                                     const std::optional<RunningApplication>& insertedInto) {
    const Session& session = job.session;
    if (!parts_.app.settings().learnsEdits(session.bundleID)) return;
    // The field is asked about on the worker, and only once the front application is known to be the
    // dictation's.
    struct Field {
        std::optional<RunningApplication> front;
        bool sameApplication = false;
        std::shared_ptr<AccessibleElement> element; // a field whose text can be read
        std::optional<std::int64_t> caret;
    };
    Workspace* workspace = &parts_.workspace;
    FocusedElement* focus = &parts_.focus;
    const auto bundleID = session.bundleID;
    ask<Field>([workspace, focus, bundleID, insertedInto] {
        Field field;
        field.front = workspace->frontmostApplication();
        field.sameApplication = insertedInto && bundleID && field.front && field.front->identifier == bundleID &&
                                insertedInto->identifier == bundleID;
        if (!field.sameApplication) return field;
        auto handle = focus->currentHandle();
        if (handle && FocusedElement::text(*handle->element)) {
            field.element = handle->element;
            field.caret = handle->caret();
        }
        return field;
    }, [this, inserted = output.text, bundleID,
        url = session.context ? session.context->url : std::nullopt](Field field) {
        if (!field.sameApplication) {
            Log::info("edit learning unavailable here (field text not readable)");
            return;
        }
        EditWatch::Surroundings surroundings{parts_.app, parts_.hud, parts_.clock, parts_.mainThread, parts_.pipelineWorker,
                                             [this, alive = lifetime_.token()] { return alive && phase_ == Phase::idle; },
                                             lifetime_.token()};
        MainThreadExecutor* mainThread = &parts_.mainThread;
        if (auto element = field.element) {
            Executor* desktop = &parts_.desktop;
            const auto caret = field.caret;
            EditWatch::start(surroundings,
                             {inserted, caret ? std::optional<std::size_t>(static_cast<std::size_t>(*caret)) : std::nullopt,
                              url, EditLearner::isTerminal(bundleID), false, [desktop, mainThread, element](auto done) {
                                  desktop->post([mainThread, element, done] {
                                      auto text = FocusedElement::text(*element);
                                      mainThread->post([done, text] { done(text); });
                                  });
                              }});
            return;
        }
        if (parts_.app.settings().learnByReadingScreen && parts_.screenText && field.front->pid) {
            ScreenText* screen = parts_.screenText;
            const pid_t pid = *field.front->pid;
            EditWatch::start(surroundings, {inserted, std::nullopt, std::nullopt, false, true, [=](auto done) {
                                                screen->read(pid, 0.45, [mainThread, done](std::optional<std::string> text) {
                                                    mainThread->post([done, text] { done(text); });
                                                });
                                            }});
            return;
        }
        Log::info("edit learning unavailable here (field text not readable)");
    });
}

void DictationController::showOutcome(const DictationOutput& output, TextInserter::Method method, double latency,
                                      const FocusedElement::Focus& focus) {
    if (const auto& failure = output.rewriteError)
        Log::info("rewrite skipped/failed: " + failure->description);
    else if (output.rewrite && output.rewrite->outcome == RewriteResult::Outcome::fallback)
        Log::info("rewrite discarded (didn't match what was heard); inserted the transcript");
    const auto& settings = parts_.app.settings();
    const bool openRouter = settings.provider == ProviderKind::openAICompatible && settings.llmVendor == LLMVendor::openrouter;
    const auto& front = focus.frontmost;
    const auto keys = parts_.inserter.pasteKeys(front ? front->identifier : std::nullopt, focus.role);
    show(DictationTexts::outcome(output, method, latency, keys, openRouter));
}

} // namespace tarvish
