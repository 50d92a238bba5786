#pragma once

#include "TarvishCore/Support/Executor.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvish {

// One clipboard item: each of its formats (the desktop's name for it, such as "UTF8_STRING" or
// "text/html") with its bytes.
using ClipboardItem = std::map<std::string, std::string>;
// The whole clipboard, item by item in order; empty when the clipboard is.
using ClipboardSnapshot = std::vector<ClipboardItem>;

// The desktop's two clipboards: the one that Copy fills and Ctrl+V pastes, and the primary selection,
// the text selected last, which a middle click pastes and so do the paste keys of some terminals.
enum class Selection { clipboard, primary };

// The desktop's clipboards, for pasting a text and giving the user's own contents back afterwards.
// Main thread only.
class Clipboard {
public:
    virtual ~Clipboard() = default;

    // Every item with each format whose data could be read (a format its owner refuses is left out; an
    // item of which none could be read is empty). Nothing when the owner did not answer within its
    // bound: its contents are then unknown, and nothing may replace them unasked.
    virtual std::optional<ClipboardSnapshot> snapshot(Selection selection) = 0;
    // Replaces the contents with the snapshot's (with nothing for an empty one).
    virtual void restore(Selection selection, const ClipboardSnapshot& snapshot) = 0;
    // What a paste of the transient text is told, on the main thread, once each: `taken` when the
    // application with the keyboard focus has read the text (that is, pasted it), `over` when it has
    // then asked for nothing more for a while, so that other contents may come back without spoiling
    // its paste. What other clients read (a clipboard manager copies every new text) does not count.
    struct PasteWatch {
        std::function<void()> taken;
        std::function<void()> over;
    };

    // Replaces the contents with one item of plain text, marked by the desktop's convention for
    // transient contents that clipboard managers and history tools skip. True once the selection holds
    // it; false when it does not and never will, so that no paste reads what was there before.
    virtual bool setTransientText(Selection selection, const std::string& text, PasteWatch watch = {}) = 0;
    // Waits, at most `bound`, until the application with the keyboard focus has asked for the formats
    // of the transient text last put on the selection, and been answered: some applications ask at
    // every change and ignore their paste keys until they know. False when it did not ask in time.
    virtual bool awaitFormatsRead(Selection selection, std::chrono::milliseconds bound) = 0;
    // Grows with every change of the contents, by us or by anyone else.
    virtual std::uint64_t changeCount(Selection selection) const = 0;

    // The platform's clipboards: the X11 CLIPBOARD and PRIMARY selections. A paste's watch is called through
    // `mainThread`.
    static std::unique_ptr<Clipboard> system(MainThreadExecutor& mainThread);
};

} // namespace tarvish
