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

} // namespace

std::string_view toString(TextInserter::Method method) { return methodNames.name(method); }

// Each paste in flight: what to give back, and the one completion, whichever of the take and the
// bound comes first.
struct TextInserter::Paste {
    ClipboardSnapshot saved;
    std::uint64_t changeCountAfterWrite = 0;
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
      mainThread_(mainThread),
      alive_(std::make_shared<bool>(true)) {}

TextInserter::~TextInserter() { *alive_ = false; }

const std::set<std::string>& TextInserter::terminals() {
    static const std::set<std::string> identifiers = {
        "org.gnome.Terminal", "Gnome-terminal", "org.gnome.Console", "kgx", "org.kde.konsole", "konsole",
        "xterm", "XTerm", "UXTerm", "xfce4-terminal", "Xfce4-terminal", "com.gexperts.Tilix", "Tilix",
        "kitty", "Alacritty", "org.wezfurlong.wezterm", "terminator", "Terminator", "dev.warp.Warp",
        "warp-terminal", "foot"};
    return identifiers;
}

bool TextInserter::isTerminal(const std::optional<std::string>& bundleID) {
    return bundleID && terminals().contains(*bundleID);
}

std::string TextInserter::pasteKeys(const std::optional<std::string>& bundleID) {
    return isTerminal(bundleID) ? "Ctrl+Shift+V" : "Ctrl+V";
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
        all.insert(terminals().begin(), terminals().end());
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

void TextInserter::setPasteboard(const std::string& text) { clipboard_.setTransientText(text); }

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
    if (keys_.isAvailable()) {
        paste(text, isTerminal(bundleID), std::move(completion));
        return;
    }
    setPasteboard(text);
    completion(Method::clipboardOnly);
}

void TextInserter::paste(const std::string& text, bool terminal, std::function<void(Method)> completion) {
    auto state = std::make_shared<Paste>();
    state->saved = clipboard_.snapshot();
    state->completion = std::move(completion);
    std::weak_ptr<bool> alive = alive_;
    auto finish = [this, alive, state](bool taken) {
        state->bound.reset();
        if (alive.expired() || state->finished) return;
        state->finished = true;
        // Never taken by the target: nothing was inserted, and the text stays for the user to paste.
        if (!taken) {
            state->completion(Method::clipboardOnly);
            return;
        }
        // Someone else wrote to the clipboard meanwhile (the user copied something): theirs wins.
        if (clipboard_.changeCount() == state->changeCountAfterWrite) clipboard_.restore(state->saved);
        state->completion(Method::paste);
    };
    // Once taken, the text goes out with the current turn of the main loop; the restore follows it.
    clipboard_.setTransientText(text, [&mainThread = mainThread_, finish] { mainThread.post([finish] { finish(true); }); });
    state->changeCountAfterWrite = clipboard_.changeCount();
    if (!keys_.send(terminal ? KeySynthesizer::Shortcut::terminalPaste : KeySynthesizer::Shortcut::paste)) {
        // Nothing was pasted: the text stays on the clipboard for the user to paste.
        state->finished = true;
        state->completion(Method::clipboardOnly);
        return;
    }
    state->bound = clock_.schedule(pasteBound, false, mainThread_, [finish] { finish(false); });
}

} // namespace tarvish
