#pragma once

#include "TarvishCore/Storage/HistoryItem.h"
#include "TarvishCore/Support/Lifetime.h"
#include "TarvishCore/Support/Localization.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tarvish {

// The outcome of cleaning one entry up again.
struct RedoResult {
    struct Failed {
        std::string message; // shown as it is
    };
    struct Changed {};
    struct Same {};
    // The entry was edited while it was cleaned up: the result is not written but offered.
    struct Offered {
        std::string text;
    };
    std::variant<Failed, Changed, Same, Offered> value;
};

// One entry of the history list without its widgets: what it shows, which controls it offers, and
// its transient state (editor, re-clean, raw panel, correction, copy, menu). Every change to stored
// data goes through the actions the page hands it; the page then re-reads the list and hands the row a
// fresh `item`. Main thread only.
class HistoryRowModel {
public:
    template <typename... Arguments>
    using Reply = std::function<void(Arguments...)>;

    // Which actions the page gives; an absent one takes its controls away.
    struct Actions {
        std::function<void()> remove;
        std::function<void(int rating)> rate;
        std::function<void(const std::string& better)> correct;
        std::function<void(Reply<RedoResult>)> redo;
        // Writes the entry's text and outcome: the text before a re-clean, or an offered result.
        std::function<void(const std::string& text, const std::string& outcome)> restore;
        std::function<void(const std::string& edited, Reply<std::optional<std::string>> note)> edit;
    };
    // What the row needs of the desktop and the player.
    struct Services {
        // Runs `action` on the main thread after `delay` (0: after the current event).
        std::function<void(std::chrono::milliseconds delay, std::function<void()> action)> later;
        std::function<void(const std::string& text)> copyText;
        std::function<void(const std::string& line)> log;
        // Whether this entry's recording plays, and stopping it.
        std::function<bool(const std::string& id)> isPlaying;
        std::function<void()> stopPlayback;
        // Whether the entry was stored without the recording it came with, which the disk could not take.
        std::function<bool(const std::string& id)> recordingNotKept;
    };

    HistoryRowModel(HistoryItem item, bool learns, Actions actions, Services services);

    // A reload hands the row the stored entry again, with actions over it; the row's own state stays.
    void setInputs(HistoryItem item, bool learns, Actions actions);
    const HistoryItem& item() const { return item_; }
    const Actions& actions() const { return actions_; }
    bool learns() const { return learns_; }
    // Told after every change of what the row shows.
    std::function<void()> changed;

    // --- What it shows ---
    // Localised badge texts, in order.
    std::vector<std::string> badges() const;
    // The text with blank lines closed up; none while the editor is open.
    std::optional<std::string> displayText() const;
    // The application and the latency, "Editor · 1.3s".
    std::string detailLine() const;
    // Hour and minute for an entry of today, else month and day.
    std::string timeText(std::chrono::system_clock::time_point now) const;
    // The thumbs show and take clicks while hovered or once rated.
    bool showsRating() const { return actions_.rate && (hovering_ || item_.rating != 0); }
    bool showsRedoButton() const;
    bool showsMoreButton() const { return actions_.redo || actions_.edit || actions_.remove; }
    bool showsRawPanel() const { return showRaw_ && !item_.rawText.empty(); }
    bool showsRestore() const { return before_.has_value() && static_cast<bool>(actions_.restore); }
    bool canSubmitCorrection() const;

    // The menu's entries, by their untranslated titles.
    static constexpr const char* editTitle = L10n::noop("编辑");
    static constexpr const char* redoTitle = L10n::noop("重新整理");
    static constexpr const char* deleteTitle = L10n::noop("删除");
    struct MenuEntry {
        std::string title; // untranslated
        bool destructive;
        bool enabled;
    };
    std::vector<MenuEntry> moreEntries() const;

    // --- State ---
    bool editing() const { return editing_; }
    const std::string& draft() const { return draft_; }
    const std::optional<std::string>& editNote() const { return editNote_; }
    bool redoing() const { return redoing_; }
    struct Note {
        std::string text;
        bool warn;
    };
    const std::optional<Note>& redoNote() const { return redoNote_; }
    // A re-clean result that arrived after a newer edit, until the user takes it or cleans up again.
    const std::optional<std::string>& offered() const { return offered_; }
    bool hovering() const { return hovering_; }
    const std::string& better() const { return better_; }
    bool saved() const { return saved_; }
    bool copied() const { return copied_; }
    bool rawShown() const { return showRaw_; }
    bool moreShown() const { return moreShown_; }

    // --- Actions of its controls ---
    void setHovering(bool hovering);
    void setDraft(std::string draft) { draft_ = std::move(draft); }
    void setBetter(std::string better);
    void openMore();
    void dismissMore();
    // Logs the choice, closes the menu and runs the entry after the current event.
    void choose(const std::string& title);
    void saveEdit();
    void cancelEdit();
    void redo();
    void restore();
    // Writes the offered result over the edit, which "还原" then brings back.
    void useOffered();
    void thumbsUp();
    void thumbsDown();
    void submitCorrection();
    void copy();

    static constexpr std::chrono::milliseconds copyConfirmation{1100};

private:
    void startEdit();
    void remove();
    void notify();

    HistoryItem item_;
    bool learns_;
    Actions actions_;
    Services services_;
    bool editing_ = false;
    std::string draft_;
    std::optional<std::string> editNote_;
    bool redoing_ = false;
    std::optional<Note> redoNote_;
    std::optional<std::string> offered_;
    struct Earlier {
        std::string text, outcome;
    };
    std::optional<Earlier> before_;
    bool hovering_ = false;
    std::string better_;
    bool saved_ = false;
    bool copied_ = false;
    bool showRaw_ = false;
    bool moreShown_ = false;
    // Told to replies that arrive after the row went away.
    Lifetime lifetime_;
};

// Seconds as "m:ss", rounded up to whole seconds (61.2 gives "1:02").
std::string playClock(double seconds);

} // namespace tarvish
