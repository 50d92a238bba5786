#include "TarvishCore/System/TextInserter.h"

#include "TarvishCore/Support/EnumNames.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <optional>
#include <string_view>

namespace tarvish {

namespace {

constexpr EnumNames<TextInserter::Method, 6> methodNames{{{
    {TextInserter::Method::accessibility, "accessibility"},
    {TextInserter::Method::paste, "paste"},
    {TextInserter::Method::clipboardOnly, "clipboardOnly"},
    {TextInserter::Method::switched, "switched"},
    {TextInserter::Method::unconfirmed, "unconfirmed"},
    {TextInserter::Method::notPasted, "notPasted"},
}}};

bool isASCIILetterOrDigit(std::string_view character) {
    if (character.size() != 1) return false;
    const char c = character.front();
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool continuesLatinText(std::string_view character) {
    return isASCIILetterOrDigit(character) ||
           (character.size() == 1 && std::string_view(".!?,;:").find(character.front()) != std::string_view::npos);
}

std::string_view keyNames(KeySynthesizer::Shortcut shortcut) {
    switch (shortcut) {
    case KeySynthesizer::Shortcut::paste: return "Ctrl+V";
    case KeySynthesizer::Shortcut::controlShiftV: return "Ctrl+Shift+V";
    case KeySynthesizer::Shortcut::shiftInsert: return "Shift+Insert";
    }
    return "Ctrl+V";
}

// The same window of the same program in the same process; its title may have changed. Another window
// of that process (a second terminal window of one terminal server, another browser window) is another
// place for the keys to go.
bool sameWindow(const std::optional<RunningApplication>& one, const std::optional<RunningApplication>& other) {
    if (!one || !other) return !one && !other;
    return one->identifier == other->identifier && one->pid == other->pid && one->window == other->window;
}

} // namespace

std::string_view toString(TextInserter::Method method) { return methodNames.name(method); }

// Each paste in flight. What it keeps of each selection is the desktop worker's; the rest is the main
// thread's: the one completion, whichever of the take and the bound comes first, and after the bound
// the late read, while the text is still offered.
struct TextInserter::Paste {
    struct Kept {
        Selection selection;
        ClipboardSnapshot saved;
        std::optional<std::uint64_t> changeCountAfterWrite; // once the text is there
    };
    std::string text;
    PasteKeys keys;
    std::optional<RunningApplication> meantFor; // the front application the keys go to
    std::vector<Kept> kept;
    std::function<void(Method)> completion;
    std::function<void()> readLate;
    std::unique_ptr<Timer> bound;
    bool taken = false; // the focused application has read the text
    bool switched = false; // the keys were not sent, as another window came to the front
    bool reported = false; // the completion ran, as `unconfirmed`, while the text stays offered
    bool finished = false;
};

TextInserter::TextInserter(FocusedElement& focusedElement, Clipboard& clipboard, KeySynthesizer& keys, Clock& clock,
                           MainThreadExecutor& mainThread, Executor& desktop)
    : focusedElement_(focusedElement),
      clipboard_(clipboard),
      keys_(keys),
      clock_(clock),
      mainThread_(mainThread),
      desktop_(desktop) {}

TextInserter::~TextInserter() { lifetime_.end(); }

PasteKeys TextInserter::pasteKeysOf(const std::optional<std::string>& bundleID, std::string_view role) {
    return PasteKeyTable::pasteKeys(bundleID, role).value_or(PasteKeys{KeySynthesizer::Shortcut::paste, Selection::clipboard});
}

std::string TextInserter::pasteKeys(const std::optional<std::string>& bundleID, std::string_view role) const {
    return std::string(keyNames(keys_.pressedFor(pasteKeysOf(bundleID, role).shortcut)));
}

std::vector<Selection> TextInserter::selectionsFor(PasteKeys keys) {
    if (keys.reads == Selection::clipboard) return {Selection::clipboard};
    return {Selection::clipboard, keys.reads};
}

// Editors built on a browser engine, browsers and chat applications: their fields report direct writes
// they do not really take.
const std::set<std::string>& TextInserter::pasteOnly() {
    static const std::set<std::string> identifiers = {
        "code", "Code", "code-oss", "com.visualstudio.code", "cursor", "Cursor", "slack", "Slack",
        "com.slack.Slack", "google-chrome", "Google-chrome", "chromium", "Chromium", "org.chromium.Chromium",
        "firefox", "firefox-esr", "Firefox", "org.mozilla.firefox", "microsoft-edge", "Microsoft-edge",
        "obsidian", "md.obsidian.Obsidian", "discord", "com.discordapp.Discord", "org.telegram.desktop",
        "TelegramDesktop", "wechat", "com.tencent.WeChat", "Feishu", "bytedance-feishu", "Lark"};
    return identifiers;
}

std::string TextInserter::spaced(const std::string& text, const std::optional<std::string>& before) {
    if (!before || before->empty() || text.empty()) return text;
    const auto previous = UnicodeText::suffix(*before, 1);
    const auto first = UnicodeText::prefix(text, 1);
    // Both must be ASCII letters, digits or marks, which are never white space.
    if (isASCIILetterOrDigit(first) && continuesLatinText(previous)) return " " + text;
    return text;
}

void TextInserter::setPasteboard(const std::string& text) { clipboard_.setTransientText(Selection::clipboard, text); }

void TextInserter::insert(const std::string& text, const std::optional<std::string>& bundleID,
                          std::function<void(Method)> completion, const std::optional<FocusedElement::Focus>& focus,
                          std::function<void()> readLate) {
    if (text.empty()) return completion(Method::accessibility);
    const auto target = focus ? *focus : focusedElement_.look();
    const auto written = writeDirectly(text, bundleID, target);
    if (written == FocusedElement::Write::notTaken)
        return pasteOrCopy(text, bundleID, std::move(completion), target, std::move(readLate));
    completion(written == FocusedElement::Write::taken ? Method::accessibility : Method::unconfirmed);
}

FocusedElement::Write TextInserter::writeDirectly(const std::string& text, const std::optional<std::string>& bundleID,
                                                  const std::optional<FocusedElement::Focus>& focus) {
    if (bundleID && pasteOnly().contains(*bundleID)) return FocusedElement::Write::notTaken;
    const auto target = focus ? *focus : focusedElement_.look();
    // A terminal's field is what its program shows: a write there is not the program's input.
    if (PasteKeyTable::isTerminal(bundleID, target.role)) return FocusedElement::Write::notTaken;
    return focusedElement_.insertViaAX(target, text);
}

void TextInserter::pasteOrCopy(const std::string& text, const std::optional<std::string>& bundleID,
                               std::function<void(Method)> completion, const FocusedElement::Focus& focus,
                               std::function<void()> readLate) {
    // The user's contents come back before this paste keeps them, not this text in their place.
    if (auto earlier = offered_.lock(); earlier && earlier->reported) giveBack(earlier);
    auto paste = std::make_shared<Paste>();
    paste->text = text;
    paste->keys = pasteKeysOf(bundleID, focus.role);
    paste->meantFor = focus.frontmost;
    paste->completion = std::move(completion);
    paste->readLate = std::move(readLate);
    offered_ = paste;
    auto alive = lifetime_.token();
    auto finish = [this, alive, paste](bool taken) {
        paste->bound.reset();
        if (alive) this->finish(paste, taken);
    };
    // The text went in: the paste ends when the application is done reading, or at the latest after
    // `pasteOverBound`, and the user's contents come back then.
    auto taken = [this, alive, paste, finish] {
        if (!alive || paste->finished || paste->taken) return;
        paste->taken = true;
        paste->bound = clock_.schedule(pasteOverBound, false, mainThread_, [finish] { finish(true); });
    };
    // Not read yet: the user hears that the text may still come, and it stays offered a while longer.
    auto unread = [this, alive, paste] {
        if (!alive || paste->finished || paste->taken) return;
        paste->reported = true;
        paste->bound = clock_.schedule(offeredBound, false, mainThread_, [this, alive, paste] {
            if (alive) giveBack(paste);
        });
        paste->completion(Method::unconfirmed);
    };
    auto sent = [this, alive, paste, finish, unread](Sent how) {
        if (!alive || paste->finished || paste->taken) return;
        if (how == Sent::nothing) {
            paste->finished = true;
            return paste->completion(Method::notPasted);
        }
        // Nothing was pasted: the text stays on the clipboard for the user to paste.
        if (how == Sent::textOnly) return finish(false);
        paste->bound = clock_.schedule(pasteBound, false, mainThread_, unread);
    };
    // Nothing was pasted, and the user's contents come back as after a paste.
    auto switched = [&mainThread = mainThread_, paste, finish] {
        mainThread.post([paste, finish] {
            paste->switched = true;
            finish(true);
        });
    };
    // Heard with a later turn of the main loop, wherever the clipboard tells it.
    auto later = [&mainThread = mainThread_](std::function<void()> step) {
        return [&mainThread, step] { mainThread.post(step); };
    };
    Clipboard::PasteWatch watch{later(taken), later([finish] { finish(true); })};
    desktop_.post([alive, paste, &clipboard = clipboard_, &keys = keys_, &focusedElement = focusedElement_,
                   &mainThread = mainThread_, watch, sent, switched] {
        if (alive) writeAndSend(*paste, clipboard, keys, focusedElement, mainThread, watch, sent, switched);
    });
}

void TextInserter::writeAndSend(Paste& paste, Clipboard& clipboard, KeySynthesizer& keys, FocusedElement& focusedElement,
                                MainThreadExecutor& mainThread, const Clipboard::PasteWatch& watch,
                                const std::function<void(Sent)>& sent, const std::function<void()>& switched) {
    const auto report = [&mainThread, &sent](Sent how) { mainThread.post([sent, how] { sent(how); }); };
    const auto selections = selectionsFor(paste.keys);
    if (!keys.isAvailable()) {
        // Left where the user's own paste keys find it.
        bool written = true;
        for (Selection selection : selections) written = clipboard.setTransientText(selection, paste.text) && written;
        return report(written ? Sent::textOnly : Sent::nothing);
    }
    for (Selection selection : selections) {
        auto saved = clipboard.snapshot(selection);
        // The user's contents are unknown: the text is not pasted over them.
        if (!saved) return report(Sent::nothing);
        paste.kept.push_back({selection, std::move(*saved)});
    }
    // Taken from either selection, the paste is over when that application is done reading; the
    // restore follows it.
    for (auto& kept : paste.kept) {
        if (!clipboard.setTransientText(kept.selection, paste.text, watch)) {
            // The keys would paste what is there now: nothing is pasted, and what was written goes back.
            restoreUnchanged(paste, clipboard);
            return report(Sent::nothing);
        }
        kept.changeCountAfterWrite = clipboard.changeCount(kept.selection);
    }
    // Its keys would do nothing before it knows the text is there; it asks as soon as it sees the change.
    if (paste.keys.waitsForFormats) clipboard.awaitFormatsRead(Selection::clipboard, formatsBound);
    // The steps before may have taken seconds, in which the user may have gone to another window.
    if (!sameWindow(focusedElement.frontmost(), paste.meantFor)) return switched();
    report(keys.send(paste.keys.shortcut) ? Sent::keys : Sent::textOnly);
}

void TextInserter::restoreUnchanged(const Paste& paste, Clipboard& clipboard) {
    // Someone else wrote to a selection meanwhile (the user copied or selected something): theirs wins.
    for (const auto& kept : paste.kept)
        if (kept.changeCountAfterWrite && clipboard.changeCount(kept.selection) == *kept.changeCountAfterWrite)
            clipboard.restore(kept.selection, kept.saved);
}

void TextInserter::finish(const std::shared_ptr<Paste>& paste, bool taken) {
    if (paste->finished) return;
    paste->finished = true;
    // Never taken by the target: nothing was inserted, and the text stays for the user to paste.
    if (!taken) return paste->completion(Method::clipboardOnly);
    auto alive = lifetime_.token();
    desktop_.post([paste, alive, &clipboard = clipboard_, &mainThread = mainThread_] {
        restoreUnchanged(*paste, clipboard);
        mainThread.post([paste, alive] {
            if (!alive) return;
            if (!paste->reported) return paste->completion(paste->switched ? Method::switched : Method::paste);
            if (paste->readLate) paste->readLate();
        });
    });
}

void TextInserter::giveBack(const std::shared_ptr<Paste>& paste) {
    if (paste->finished) return;
    paste->finished = true;
    paste->bound.reset();
    desktop_.post([paste, &clipboard = clipboard_] { restoreUnchanged(*paste, clipboard); });
}

} // namespace tarvish
