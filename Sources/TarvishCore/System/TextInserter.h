#pragma once

#include "TarvishCore/Platform/Clipboard.h"
#include "TarvishCore/Platform/KeySynthesizer.h"
#include "TarvishCore/Support/Clock.h"
#include "TarvishCore/Support/Executor.h"
#include "TarvishCore/Support/Lifetime.h"
#include "TarvishCore/System/FocusedElement.h"
#include "TarvishCore/System/PasteKeyTable.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tarvish {

// Puts a dictation's text into the application that has the keyboard focus: straight into the focused
// field through the accessibility service, else by a synthetic paste with the keys that application
// pastes with, which gives the user's clipboards back afterwards, else onto the clipboard for the user
// to paste. Main thread only, but for `writeDirectly`, which waits on the focused application and runs
// on the caller's desktop worker. A paste's clipboard work (the user's contents read, the text
// written, the contents given back) and its keys run on `desktop`, the caller's serial desktop worker,
// each step bounded: another clipboard owner that does not answer, or a display that does not take
// the keys, never holds the main thread.
class TextInserter {
public:
    // `switched`: another window came to the front before the paste keys, which were not sent; the
    // user's contents are back, and the text is the caller's to keep. `unconfirmed`: the direct write
    // went unanswered, and nothing else was tried, as the text may still land from it; or the paste
    // keys went out and the application has not read the text yet, which it may still do.
    // `notPasted`: the user's clipboard could not be read in time, so the text was not pasted over it,
    // or the clipboard could not take the text; nothing was put anywhere, and the clipboard is as it was.
    enum class Method { accessibility, paste, clipboardOnly, switched, unconfirmed, notPasted };

    // `focusedElement`, `clipboard` and `keys` outlive what is posted to `desktop`.
    TextInserter(FocusedElement& focusedElement, Clipboard& clipboard, KeySynthesizer& keys, Clock& clock,
                 MainThreadExecutor& mainThread, Executor& desktop);
    ~TextInserter();

    // `completion` runs on the main thread with the way the text went: at once for a direct write,
    // once the desktop worker has put it there for the clipboard, after the paste (and the restore)
    // for a paste. Empty text is `accessibility` and touches nothing. A direct write whose application
    // stays silent is `unconfirmed`, and is neither pasted nor copied. The pasted text goes on the
    // clipboard, and on the primary selection as well where the paste keys read that. A paste whose
    // keystrokes did not reach the display leaves the text there and is `clipboardOnly`. A paste is
    // known by the read of the focused application: one within `pasteBound` of the keys is `paste`,
    // and the user's contents of each selection come back once the application is done reading (at
    // the latest `pasteOverBound` after it took the text), unless they changed meanwhile. Without a
    // read within `pasteBound` the paste is `unconfirmed`, and the text stays offered for `offeredBound`
    // or until the next paste begins: a read within that is the paste after all, `readLate` hears of
    // it, and the user's contents come back after it as after any paste; else they come back at the
    // end of the offer. A paste waits for the owner of the user's contents to answer, within the
    // clipboard's bound; when it cannot read them, it is `notPasted`. The text goes to `focus`, the
    // focus as the caller last looked at it, or without one to the focus as it is now: the paste
    // keys go only to its front window, which is asked again right before them.
    void insert(const std::string& text, const std::optional<std::string>& bundleID,
                std::function<void(Method)> completion, const std::optional<FocusedElement::Focus>& focus = {},
                std::function<void()> readLate = {});
    // The two halves of `insert`, for a caller that writes off the main thread. The direct write (never
    // tried for a paste-only application or a terminal, which reads as not taken); any thread.
    FocusedElement::Write writeDirectly(const std::string& text, const std::optional<std::string>& bundleID,
                                        const std::optional<FocusedElement::Focus>& focus);
    // The paste, else the clipboard (and the selection that the application's paste keys read), as
    // `insert` does when the direct write was not taken, for `focus` as the caller looked at it.
    void pasteOrCopy(const std::string& text, const std::optional<std::string>& bundleID,
                     std::function<void(Method)> completion, const FocusedElement::Focus& focus,
                     std::function<void()> readLate = {});

    // The text with one space in front when it continues a Latin word or sentence: when it begins
    // with an ASCII letter or digit and the text before the caret ends with one or with ".!?,;:".
    static std::string spaced(const std::string& text, const std::optional<std::string>& before);
    // The text alone on the clipboard, marked transient.
    void setPasteboard(const std::string& text);

    // Applications besides the terminals whose fields are pasted into without trying a direct write
    // first.
    static const std::set<std::string>& pasteOnly();
    // The keys that paste into the application with this identifier, whose focused element has this
    // role: its own where the table knows them (PasteKeyTable), else Ctrl+V from the clipboard.
    static PasteKeys pasteKeysOf(const std::optional<std::string>& bundleID, std::string_view role = {});
    // The names of the keys that paste there on the keyboard in use, as the desktop shows them
    // ("Ctrl+V", "Shift+Insert"), for telling the user.
    std::string pasteKeys(const std::optional<std::string>& bundleID, std::string_view role = {}) const;

    // For an application that ignores its paste keys until it knows the clipboard's new formats: the
    // longest wait for it to ask, before the keys go anyway. A busy application asks late.
    static constexpr std::chrono::milliseconds formatsBound{2000};
    // From the keys to the focused application's read of the text, for a paste to be told at once: a
    // busy application reads late.
    static constexpr std::chrono::milliseconds pasteBound{4000};
    // How long a text not read within `pasteBound` stays offered after it, for an application busy for
    // that long: the user's own contents are not kept from them longer.
    static constexpr std::chrono::milliseconds offeredBound{30000};
    // Once the application has taken the text, the longest wait for it to finish reading before the
    // user's contents come back anyway.
    static constexpr std::chrono::milliseconds pasteOverBound{3000};

private:
    struct Paste;
    // How far the desktop worker took a paste: the keys reached the display, or the text was left on
    // the clipboard without them, or nothing was written because the user's contents could not be
    // kept (or the clipboard took nothing).
    enum class Sent { keys, textOnly, nothing };
    // On the desktop worker: the user's contents kept, the text on the selections the keys read, and
    // the keys, once the paste's application is still in front; `sent` hears on the main thread how
    // far it went, `switched` that the keys were not sent as another application came to the front.
    static void writeAndSend(Paste& paste, Clipboard& clipboard, KeySynthesizer& keys, FocusedElement& focusedElement,
                             MainThreadExecutor& mainThread, const Clipboard::PasteWatch& watch,
                             const std::function<void(Sent)>& sent, const std::function<void()>& switched);
    void finish(const std::shared_ptr<Paste>& paste, bool taken);
    // The end of the offer of a text nobody read: the user's contents come back.
    void giveBack(const std::shared_ptr<Paste>& paste);
    // On the desktop worker: the user's contents back on each selection the text went on, unless
    // someone else wrote there since.
    static void restoreUnchanged(const Paste& paste, Clipboard& clipboard);
    // The selections that hold the text for these keys: the clipboard, and the one they read.
    static std::vector<Selection> selectionsFor(PasteKeys keys);

    FocusedElement& focusedElement_;
    Clipboard& clipboard_;
    KeySynthesizer& keys_;
    Clock& clock_;
    MainThreadExecutor& mainThread_;
    Executor& desktop_;
    std::weak_ptr<Paste> offered_; // the last paste, while its text may still be read
    Lifetime lifetime_; // asked on the desktop worker too
};

std::string_view toString(TextInserter::Method method);

} // namespace tarvish
