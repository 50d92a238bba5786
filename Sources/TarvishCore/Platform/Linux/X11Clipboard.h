#pragma once

#include "TarvishCore/Platform/Clipboard.h"

#include <chrono>
#include <memory>

namespace tarvish {

// The X11 CLIPBOARD and PRIMARY selections, owned through a window of our own on a connection and a
// thread of their own, so that other applications are answered whatever the main thread is doing. Ownership is
// taken with a fresh server timestamp: a toolkit's clipboard stamps it with the last event it saw,
// which in an application without a focused window is often older than the current owner's, and the
// server then silently keeps the other owner.
//
// Formats are the selection's targets with 8-bit data; "TEXT" is served as UTF-8 and not kept in a
// snapshot. Requests come one target at a time or several in one (MULTIPLE, as clipboard managers
// ask), and large data goes out and comes in by the incremental protocol. Transient text carries
// "x-kde-passwordManagerHint" with "secret", which clipboard managers and history tools honour; it is
// taken when a client of the process of the window focused when it went on asks for one of its text
// targets, on any connection of its (a clipboard manager's read is answered but is no paste), and that
// paste is over once the application has asked nothing more for a moment: a browser reads the formats
// again after the text and drops the paste when the owner changed in between. Every wait is bounded,
// and a request that waited past its bound for the clipboard's thread never runs. A snapshot gives a
// slow owner seconds for each request, its plain text first; an owner that falls silent part way keeps
// what it gave, and one that gives nothing leaves its contents unknown. A restored copy that its owner
// marked secret is given up after `restoredSecretBound`. At the end, what we still hold of the
// clipboard goes to the desktop's clipboard manager (the freedesktop CLIPBOARD_MANAGER convention of
// SAVE_TARGETS), which goes on offering it; a secret never does.
class X11Clipboard final : public Clipboard {
public:
    // The target that marks the selection's contents as sensitive, and its value.
    static constexpr const char* sensitiveHintTarget = "x-kde-passwordManagerHint";
    static constexpr const char* sensitiveHintValue = "secret";
    // How long a restored secret stays: within the time in which password managers clear their copies.
    static constexpr std::chrono::seconds restoredSecretBound{10};

    explicit X11Clipboard(MainThreadExecutor& mainThread);
    ~X11Clipboard() override;

    // False when there is no X display; the clipboard then stays empty.
    bool isConnected() const;

    std::optional<ClipboardSnapshot> snapshot(Selection selection) override;
    // An X11 selection holds one item: only the snapshot's first is kept.
    void restore(Selection selection, const ClipboardSnapshot& snapshot) override;
    bool setTransientText(Selection selection, const std::string& text, PasteWatch watch) override;
    bool awaitFormatsRead(Selection selection, std::chrono::milliseconds bound) override;
    std::uint64_t changeCount(Selection selection) const override;

private:
    class Server;
    std::unique_ptr<Server> server_;
};

} // namespace tarvish
