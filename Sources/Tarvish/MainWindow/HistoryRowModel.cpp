/*
 * Holds the state machine behind one history row. A control calls a method here, which changes the
 * transient state, calls notify so the row redraws, and passes stored changes to the page's
 * actions. The stored text is not altered here: item_ changes only when setInputs brings a new
 * one. Replies and delayed steps are wrapped by lifetime_, because the row may be gone before they
 * arrive. A re-clean leaves either before_, the version to go back to, or offered_, a result
 * waiting for the user's decision, or just a note.
 */
#include "Tarvish/MainWindow/HistoryRowModel.h"

#include "TarvishCore/Support/Localization.h"

#include <QDateTime>

#include <cmath>
#include <cstdio>

namespace tarvish {

namespace {

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// White space and line breaks off both ends.
std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

} // namespace

// Rounding up comes before the split into minutes, so the seconds never read 60: 59.5 becomes 60
// and shows as "1:00".
std::string playClock(double seconds) {
    const long whole = static_cast<long>(std::ceil(seconds));
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    return text;
}

HistoryRowModel::HistoryRowModel(HistoryItem item, bool learns, Actions actions, Services services)
    : item_(std::move(item)), learns_(learns), actions_(std::move(actions)), services_(std::move(services)) {}

void HistoryRowModel::setInputs(HistoryItem item, bool learns, Actions actions) {
    item_ = std::move(item);
    learns_ = learns;
    actions_ = std::move(actions);
    notify();
}

void HistoryRowModel::notify() {
    if (changed) changed();
}

// A raw outcome is marked only when the page offers a re-clean for the entry. The badges are
// independent of one another, so several can show at once.
std::vector<std::string> HistoryRowModel::badges() const {
    std::vector<std::string> shown;
    if (item_.outcome == "cancelled") shown.push_back(L10n::tr("已取消"));
    if (actions_.redo && startsWith(item_.outcome, "raw")) shown.push_back(L10n::tr("未整理"));
    if (services_.recordingNotKept && services_.recordingNotKept(item_.id)) shown.push_back(L10n::tr("录音没能保存"));
    return shown;
}

std::optional<std::string> HistoryRowModel::displayText() const {
    if (editing_) return std::nullopt;
    std::string text = item_.text;
    // Searches from the start after each replacement, so longer runs shrink too: three line breaks
    // become two, then one.
    for (std::size_t at; (at = text.find("\n\n")) != std::string::npos;) text.replace(at, 2, "\n");
    return text;
}

std::string HistoryRowModel::detailLine() const {
    const std::string latency = L10n::decimal(item_.latencySeconds, 1) + "s";
    return item_.appName ? *item_.appName + " · " + latency : latency;
}

// Both times are compared as local calendar dates, not by age: an entry from 23:59 shows its date
// two minutes later. The date has no leading zeros, as in "7/3".
std::string HistoryRowModel::timeText(std::chrono::system_clock::time_point now) const {
    const auto at = [](std::chrono::system_clock::time_point time) {
        return QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count());
    };
    const QDateTime created = at(item_.createdAt);
    if (created.date() == at(now).date()) return created.toString(QStringLiteral("HH:mm")).toStdString();
    return created.toString(QStringLiteral("M/d")).toStdString();
}

// The button also stays while a re-clean runs, so one started from the menu on an entry that is
// not raw has a visible sign of progress.
bool HistoryRowModel::showsRedoButton() const {
    return actions_.redo && (startsWith(item_.outcome, "raw") || redoing_);
}

bool HistoryRowModel::canSubmitCorrection() const {
    // Spaces and tabs alone are nothing to remember.
    return better_.find_first_not_of(" \t") != std::string::npos;
}

// The order here is the menu's order. A running re-clean keeps its entry but disables it, since
// redo would ignore the click.
std::vector<HistoryRowModel::MenuEntry> HistoryRowModel::moreEntries() const {
    std::vector<MenuEntry> entries;
    if (actions_.edit) entries.push_back({editTitle, false, true});
    if (actions_.redo) entries.push_back({redoTitle, false, !redoing_});
    if (actions_.remove) entries.push_back({deleteTitle, true, true});
    return entries;
}

void HistoryRowModel::setHovering(bool hovering) {
    if (hovering == hovering_) return;
    hovering_ = hovering;
    notify();
}

// Notifies, unlike setDraft, because canSubmitCorrection depends on this text.
void HistoryRowModel::setBetter(std::string better) {
    better_ = std::move(better);
    notify();
}

void HistoryRowModel::openMore() {
    if (editing_) return;
    services_.log("history: ⋯ opened");
    moreShown_ = true;
    notify();
}

void HistoryRowModel::dismissMore() {
    moreShown_ = false;
    notify();
}

void HistoryRowModel::choose(const std::string& title) {
    services_.log("history: ⋯ chose " + title);
    moreShown_ = false;
    notify();
    // The action waits for the next turn so that the menu can close first. A reload may replace
    // actions_ in between, so the handlers are checked again when the step runs; redo makes that
    // check itself. Titles are compared in their untranslated form.
    services_.later(std::chrono::milliseconds(0), lifetime_.guard([this, title] {
        if (title == editTitle && actions_.edit) startEdit();
        else if (title == redoTitle) redo();
        else if (title == deleteTitle && actions_.remove) remove();
    }));
}

// The editor starts from the stored text, not from displayText, so blank lines survive an edit.
void HistoryRowModel::startEdit() {
    draft_ = item_.text;
    editNote_.reset();
    editing_ = true;
    notify();
}

// Playback stops before the entry goes, and only if it is this entry's recording that plays.
void HistoryRowModel::remove() {
    if (services_.isPlaying(item_.id)) services_.stopPlayback();
    actions_.remove();
}

// The editor closes whatever the outcome. An empty or unchanged text is dropped without a message,
// so clearing the editor does not delete the entry.
void HistoryRowModel::saveEdit() {
    const std::string text = trimmed(draft_);
    editing_ = false;
    notify();
    if (text.empty() || text == item_.text || !actions_.edit) return;
    actions_.edit(text, lifetime_.guard([this](std::optional<std::string> note) {
        editNote_ = std::move(note);
        notify();
    }));
}

void HistoryRowModel::cancelEdit() {
    editing_ = false;
    notify();
}

// A second call while one runs is ignored. Starting over drops the earlier note and any offered
// result the user did not take.
void HistoryRowModel::redo() {
    if (!actions_.redo || redoing_) return;
    redoing_ = true;
    redoNote_.reset();
    offered_.reset();
    services_.log("history: cleaning an entry up again");
    // Copied now, because a reload can replace item_ before the reply arrives.
    Earlier earlier{item_.text, item_.outcome};
    // Must precede the call below: the page may answer at once, for instance when offline, and
    // that answer clears redoing_ again.
    notify();
    actions_.redo(lifetime_.guard([this, earlier = std::move(earlier)](RedoResult result) {
        if (std::holds_alternative<RedoResult::Changed>(result.value)) {
            // Only a stored result gives something to restore; the other replies leave an older
            // before_ in place.
            before_ = earlier;
        } else if (const auto* offered = std::get_if<RedoResult::Offered>(&result.value)) {
            offered_ = offered->text;
            redoNote_ = Note{L10n::tr("重新整理的结果（没有覆盖你之后的修改）：%@", offered->text), false};
        } else if (std::holds_alternative<RedoResult::Same>(result.value)) {
            redoNote_ = Note{L10n::tr("已重新整理：结果和现在一样"), false};
            services_.log("history: cleaned up again, same text");
        } else {
            const std::string& message = std::get<RedoResult::Failed>(result.value).message;
            redoNote_ = Note{message, true};
            services_.log("history: cleaning up again failed: " + message);
        }
        redoing_ = false;
        notify();
    }));
}

// Goes back one step only, as before_ is used up. The outcome is written back with the text, so an
// entry that was raw counts as raw again.
void HistoryRowModel::restore() {
    if (!before_ || !actions_.restore) return;
    const Earlier earlier = *before_;
    before_.reset();
    actions_.restore(earlier.text, earlier.outcome);
    notify();
}

void HistoryRowModel::useOffered() {
    if (!offered_ || !actions_.restore) return;
    const std::string text = std::move(*offered_);
    offered_.reset();
    redoNote_.reset();
    // item_ still holds the user's edit here; saving it before the write lets restore bring it
    // back.
    before_ = Earlier{item_.text, item_.outcome};
    actions_.restore(text, "redone");
    notify();
}

// A second click on the same thumb takes the rating back to 0.
void HistoryRowModel::thumbsUp() {
    if (!showsRating()) return;
    actions_.rate(item_.rating == 1 ? 0 : 1);
}

void HistoryRowModel::thumbsDown() {
    if (!showsRating()) return;
    // Read before the call, since rating can lead to a fresh item_. The raw panel opens with a new
    // bad rating and closes when that rating is withdrawn.
    const bool wasBad = item_.rating == -1;
    actions_.rate(wasBad ? 0 : -1);
    showRaw_ = !wasBad;
    notify();
}

// Trimming also removes line breaks, which canSubmitCorrection lets through, so emptiness is
// checked again here.
void HistoryRowModel::submitCorrection() {
    const std::string text = trimmed(better_);
    if (text.empty() || !actions_.correct) return;
    actions_.correct(text);
    saved_ = true;
    notify();
}

void HistoryRowModel::copy() {
    services_.copyText(item_.text);
    copied_ = true;
    notify();
    // The confirmation clears itself after copyConfirmation, 1.1 seconds.
    services_.later(copyConfirmation, lifetime_.guard([this] {
        copied_ = false;
        notify();
    }));
}

} // namespace tarvish
