#pragma once

#include "TarvishCore/Platform/Clipboard.h"
#include "TarvishCore/Platform/KeySynthesizer.h"
#include "TarvishCore/Support/Clock.h"
#include "TarvishCore/Support/Executor.h"
#include "TarvishCore/Support/Lifetime.h"
#include "TarvishCore/System/FocusedElement.h"

#include <chrono>
#include <functional>
#include <map>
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
    enum class Method { accessibility, paste, clipboardOnly };

    // `clipboard` and `keys` outlive what is posted to `desktop`.
    TextInserter(FocusedElement& focusedElement, Clipboard& clipboard, KeySynthesizer& keys, Clock& clock,
                 MainThreadExecutor& mainThread, Executor& desktop);
    ~TextInserter();

    // `completion` runs on the main thread with the way the text went: at once for a direct write,
    // once the desktop worker has put it there for the clipboard, after the paste (and the restore)
    // for a paste. Empty text is `accessibility` and touches nothing. The pasted text goes on the
    // clipboard, and on the primary selection as well where the paste keys read that. A paste whose
    // keystrokes did not reach the display leaves the text there and is `clipboardOnly`, and so is a
    // paste whose text the focused application has not taken within `pasteBound`. The user's contents
    // of each come back once the focused application took the pasted text and is done reading (at the
    // latest `pasteOverBound` after it took it), unless they changed meanwhile. A direct write goes to `focus`, the focus as the caller last looked at it, or without
    // one to the focus as it is now.
    void insert(const std::string& text, const std::optional<std::string>& bundleID,
                std::function<void(Method)> completion, const std::optional<FocusedElement::Focus>& focus = {});
    // The two halves of `insert`, for a caller that writes off the main thread. The direct write: true
    // when the field took the text (never tried for a paste-only application); any thread.
    bool writeDirectly(const std::string& text, const std::optional<std::string>& bundleID,
                       const std::optional<FocusedElement::Focus>& focus);
    // The paste, else the clipboard (and the selection that the application's paste keys read), as
    // `insert` does when the direct write was not taken.
    void pasteOrCopy(const std::string& text, const std::optional<std::string>& bundleID,
                     std::function<void(Method)> completion);

    // The text with one space in front when it continues a Latin word or sentence: when it begins
    // with an ASCII letter or digit and the text before the caret ends with one or with ".!?,;:".
    static std::string spaced(const std::string& text, const std::optional<std::string>& before);
    // The text alone on the clipboard, marked transient.
    void setPasteboard(const std::string& text);

    // The keys that paste into an application, and the selection that they paste from.
    struct PasteKeys {
        KeySynthesizer::Shortcut shortcut;
        Selection reads;
        bool operator==(const PasteKeys&) const = default;
    };

    // Applications whose fields are pasted into without trying a direct write first: the terminals
    // among others.
    static const std::set<std::string>& pasteOnly();
    // The terminals, each with the keys it pastes with as it comes: terminals differ.
    static const std::map<std::string, PasteKeys>& terminals();
    static bool isTerminal(const std::optional<std::string>& bundleID); // one of `terminals()`
    // The keys that paste into the application with this identifier: a terminal's own, else Ctrl+V
    // from the clipboard.
    static PasteKeys pasteKeysOf(const std::optional<std::string>& bundleID);
    // Their names as the desktop shows them ("Ctrl+V", "Shift+Insert"), for telling the user.
    static std::string pasteKeys(const std::optional<std::string>& bundleID);

    static constexpr std::chrono::milliseconds pasteBound{1000};
    // Once the application has taken the text, the longest wait for it to finish reading before the
    // user's contents come back anyway.
    static constexpr std::chrono::milliseconds pasteOverBound{3000};

private:
    struct Paste;
    // On the desktop worker: the text on the selections the keys read, the user's contents kept, and
    // the keys; `sent` hears on the main thread whether they reached the display.
    static void writeAndSend(Paste& paste, Clipboard& clipboard, KeySynthesizer& keys, MainThreadExecutor& mainThread,
                             const Clipboard::PasteWatch& watch, const std::function<void(bool sent)>& sent);
    void finish(const std::shared_ptr<Paste>& paste, bool taken);
    // The selections that hold the text for these keys: the clipboard, and the one they read.
    static std::vector<Selection> selectionsFor(PasteKeys keys);

    FocusedElement& focusedElement_;
    Clipboard& clipboard_;
    KeySynthesizer& keys_;
    Clock& clock_;
    MainThreadExecutor& mainThread_;
    Executor& desktop_;
    Lifetime lifetime_; // asked on the desktop worker too
};

std::string_view toString(TextInserter::Method method);

} // namespace tarvish
