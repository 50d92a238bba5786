#pragma once

#include "TarvishCore/Platform/Clipboard.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace tarvish::testing {

// The desktop's clipboard and primary selection kept in memory, on which the test plays the other
// applications: one that takes (pastes) the current text, or the user copying something.
class InMemoryClipboard final : public Clipboard {
public:
    std::optional<ClipboardSnapshot> snapshot(Selection selection) override;
    void restore(Selection selection, const ClipboardSnapshot& snapshot) override;
    bool setTransientText(Selection selection, const std::string& text, PasteWatch watch) override;
    bool awaitFormatsRead(Selection selection, std::chrono::milliseconds) override {
        formatsAwaited.push_back(selection);
        return true;
    }
    std::uint64_t changeCount(Selection selection) const override { return held(selection).changes; }

    // Another application pastes: the plain text, when there is one; tells the last writer once that
    // it was taken and, unless `keepsReading`, that the paste is over.
    std::optional<std::string> take(Selection selection = Selection::clipboard, bool keepsReading = false);
    // The application that took the text is done reading it.
    void doneReading(Selection selection = Selection::clipboard);
    // Someone else puts this on the selection.
    void replaceFromElsewhere(ClipboardSnapshot snapshot, Selection selection = Selection::clipboard);

    // What a selection holds, as other applications see it.
    ClipboardSnapshot& contents(Selection selection = Selection::clipboard) { return held(selection).contents; }
    // The contents carry the transient mark.
    bool isTransient(Selection selection = Selection::clipboard) const { return held(selection).isTransient; }
    int restores(Selection selection = Selection::clipboard) const { return held(selection).restores; }
    // Every text put on the clipboard, in order.
    std::vector<std::string> transientWrites;
    // Each wait for the focused application's read of the formats, in order.
    std::vector<Selection> formatsAwaited;
    // The selection's owner does not answer: its contents cannot be read.
    void ownerSilent(bool silent, Selection selection = Selection::clipboard) { held(selection).silent = silent; }
    // The selection takes no text of ours (the clipboard's thread gave up on the request).
    void refusesText(bool refuses, Selection selection = Selection::clipboard) { held(selection).refuses = refuses; }

    static constexpr const char* plainText = "text/plain;charset=utf-8";

private:
    struct Held {
        ClipboardSnapshot contents;
        bool isTransient = false;
        int restores = 0;
        std::uint64_t changes = 0;
        PasteWatch watch;
        bool silent = false;
        bool refuses = false;
    };
    Held& held(Selection selection) { return held_[static_cast<std::size_t>(selection)]; }
    const Held& held(Selection selection) const { return held_[static_cast<std::size_t>(selection)]; }

    std::array<Held, 2> held_;
};

} // namespace tarvish::testing
