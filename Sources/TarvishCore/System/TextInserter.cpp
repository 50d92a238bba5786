#include "TarvishCore/System/TextInserter.h"

#include "TarvishCore/Support/EnumNames.h"
#include "TarvishCore/Support/UnicodeText.h"

#include <string_view>

namespace tarvish {

namespace {

constexpr EnumNames<TextInserter::Method, 3> methodNames{{{
    {TextInserter::Method::accessibility, "accessibility"},
    {TextInserter::Method::paste, "paste"},
    {TextInserter::Method::clipboardOnly, "clipboardOnly"},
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

} // namespace

std::string_view toString(TextInserter::Method method) { return methodNames.name(method); }

// Each paste in flight: what to give back of each selection it wrote, and the one completion,
// whichever of the take and the bound comes first.
struct TextInserter::Paste {
    struct Kept {
        Selection selection;
        ClipboardSnapshot saved;
        std::uint64_t changeCountAfterWrite = 0;
    };
    std::vector<Kept> kept;
    std::function<void(Method)> completion;
    std::unique_ptr<Timer> bound;
    bool finished = false;
};

TextInserter::TextInserter(FocusedElement& focusedElement, Clipboard& clipboard, KeySynthesizer& keys, Clock& clock,
                           MainThreadExecutor& mainThread)
    : focusedElement_(focusedElement),
      clipboard_(clipboard),
      keys_(keys),
      clock_(clock),
      mainThread_(mainThread) {}

TextInserter::~TextInserter() { lifetime_.end(); }

// xterm and rxvt-unicode paste the primary selection with Shift+Insert and have no key for the
// clipboard unless the user adds one (Ctrl+Shift+V there types ^V); the others paste the clipboard
// with Ctrl+Shift+V.
const std::map<std::string, TextInserter::PasteKeys>& TextInserter::terminals() {
    static const std::map<std::string, PasteKeys> identifiers = [] {
        std::map<std::string, PasteKeys> all;
        for (const char* identifier :
             {"org.gnome.Terminal", "Gnome-terminal", "org.gnome.Console", "kgx", "org.kde.konsole", "konsole",
              "xfce4-terminal", "Xfce4-terminal", "com.gexperts.Tilix", "Tilix", "kitty", "Alacritty",
              "org.wezfurlong.wezterm", "terminator", "Terminator", "dev.warp.Warp", "warp-terminal", "foot"})
            all[identifier] = {KeySynthesizer::Shortcut::controlShiftV, Selection::clipboard};
        for (const char* identifier : {"xterm", "XTerm", "UXTerm", "URxvt", "urxvt"})
            all[identifier] = {KeySynthesizer::Shortcut::shiftInsert, Selection::primary};
        return all;
    }();
    return identifiers;
}

bool TextInserter::isTerminal(const std::optional<std::string>& bundleID) {
    return bundleID && terminals().contains(*bundleID);
}

TextInserter::PasteKeys TextInserter::pasteKeysOf(const std::optional<std::string>& bundleID) {
    if (isTerminal(bundleID)) return terminals().at(*bundleID);
    return {KeySynthesizer::Shortcut::paste, Selection::clipboard};
}

std::string TextInserter::pasteKeys(const std::optional<std::string>& bundleID) {
    return std::string(keyNames(pasteKeysOf(bundleID).shortcut));
}

std::vector<Selection> TextInserter::selectionsFor(PasteKeys keys) {
    if (keys.reads == Selection::clipboard) return {Selection::clipboard};
    return {Selection::clipboard, keys.reads};
}

// Editors built on a browser engine, browsers and chat applications: their fields report direct writes
// they do not really take.
const std::set<std::string>& TextInserter::pasteOnly() {
    static const std::set<std::string> identifiers = [] {
        std::set<std::string> all = {
            "code", "Code", "code-oss", "com.visualstudio.code", "cursor", "Cursor", "slack", "Slack",
            "com.slack.Slack", "google-chrome", "Google-chrome", "chromium", "Chromium", "org.chromium.Chromium",
            "firefox", "firefox-esr", "Firefox", "org.mozilla.firefox", "microsoft-edge", "Microsoft-edge",
            "obsidian", "md.obsidian.Obsidian", "discord", "com.discordapp.Discord", "org.telegram.desktop",
            "TelegramDesktop", "wechat", "com.tencent.WeChat", "Feishu", "bytedance-feishu", "Lark"};
        for (const auto& [identifier, keys] : terminals()) all.insert(identifier);
        return all;
    }();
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
                          std::function<void(Method)> completion, const std::optional<FocusedElement::Focus>& focus) {
    if (text.empty() || writeDirectly(text, bundleID, focus)) {
        completion(Method::accessibility);
        return;
    }
    pasteOrCopy(text, bundleID, std::move(completion));
}

bool TextInserter::writeDirectly(const std::string& text, const std::optional<std::string>& bundleID,
                                 const std::optional<FocusedElement::Focus>& focus) {
    if (bundleID && pasteOnly().contains(*bundleID)) return false;
    return focusedElement_.insertViaAX(focus ? *focus : focusedElement_.look(), text);
}

void TextInserter::pasteOrCopy(const std::string& text, const std::optional<std::string>& bundleID,
                               std::function<void(Method)> completion) {
    const PasteKeys keys = pasteKeysOf(bundleID);
    if (keys_.isAvailable()) {
        paste(text, keys, std::move(completion));
        return;
    }
    // Left where the user's own paste keys find it.
    for (Selection selection : selectionsFor(keys)) clipboard_.setTransientText(selection, text);
    completion(Method::clipboardOnly);
}

void TextInserter::paste(const std::string& text, PasteKeys keys, std::function<void(Method)> completion) {
    auto state = std::make_shared<Paste>();
    for (Selection selection : selectionsFor(keys)) state->kept.push_back({selection, clipboard_.snapshot(selection)});
    state->completion = std::move(completion);
    auto finish = [this, alive = lifetime_.token(), state](bool taken) {
        state->bound.reset();
        if (!alive || state->finished) return;
        state->finished = true;
        // Never taken by the target: nothing was inserted, and the text stays for the user to paste.
        if (!taken) {
            state->completion(Method::clipboardOnly);
            return;
        }
        // Someone else wrote to a selection meanwhile (the user copied or selected something): theirs wins.
        for (const auto& kept : state->kept)
            if (clipboard_.changeCount(kept.selection) == kept.changeCountAfterWrite)
                clipboard_.restore(kept.selection, kept.saved);
        state->completion(Method::paste);
    };
    // Once taken from either selection, the text goes out with the current turn of the main loop; the
    // restore follows it.
    for (auto& kept : state->kept) {
        clipboard_.setTransientText(kept.selection, text,
                                    [&mainThread = mainThread_, finish] { mainThread.post([finish] { finish(true); }); });
        kept.changeCountAfterWrite = clipboard_.changeCount(kept.selection);
    }
    if (!keys_.send(keys.shortcut)) {
        // Nothing was pasted: the text stays on the clipboard for the user to paste.
        state->finished = true;
        state->completion(Method::clipboardOnly);
        return;
    }
    state->bound = clock_.schedule(pasteBound, false, mainThread_, [finish] { finish(false); });
}

} // namespace tarvish
