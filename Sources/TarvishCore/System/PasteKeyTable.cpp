#include "TarvishCore/System/PasteKeyTable.h"

#include "TarvishCore/Support/UnicodeText.h"

#include <functional>
#include <map>

namespace tarvish::PasteKeyTable {

namespace {

using Shortcut = KeySynthesizer::Shortcut;

constexpr PasteKeys clipboardKeys{Shortcut::controlShiftV, Selection::clipboard};
// xterm and rxvt-unicode paste the primary selection with Shift+Insert and have no key for the
// clipboard unless the user adds one (Ctrl+Shift+V there types ^V).
constexpr PasteKeys primaryKeys{Shortcut::shiftInsert, Selection::primary};
// GNOME Terminal asks for the clipboard's formats at each change and drops a paste key that comes before
// their answer.
constexpr PasteKeys afterFormatsKeys{Shortcut::controlShiftV, Selection::clipboard, true};
// Ctrl+V scrolls in Emacs; Shift+Insert yanks the clipboard there.
constexpr PasteKeys shiftInsertKeys{Shortcut::shiftInsert, Selection::clipboard};

struct Entry {
    PasteKeys keys;
    bool terminal;
};

// The accessibility service's name of the terminal role.
constexpr std::string_view terminalRole = "terminal";

// In lower case.
const std::map<std::string, Entry, std::less<>>& table() {
    static const std::map<std::string, Entry, std::less<>> applications = [] {
        std::map<std::string, Entry, std::less<>> all;
        for (const char* identifier : {"org.gnome.terminal", "gnome-terminal", "gnome-terminal-server"})
            all.emplace(identifier, Entry{afterFormatsKeys, true});
        for (const char* identifier : {
                 // The desktops' own: GNOME, KDE, Xfce, MATE, LXDE, LXQt, Deepin, elementary, Enlightenment.
                 "org.gnome.console", "kgx",
                 "org.gnome.ptyxis", "org.kde.konsole", "konsole", "org.kde.yakuake", "yakuake", "xfce4-terminal",
                 "mate-terminal", "lxterminal", "qterminal", "deepin-terminal", "io.elementary.terminal",
                 "terminology",
                 // Popular ones.
                 "com.gexperts.tilix", "tilix", "terminator", "guake", "tilda", "sakura", "kitty", "alacritty",
                 "org.wezfurlong.wezterm", "com.mitchellh.ghostty", "ghostty", "foot", "footclient",
                 "dev.warp.warp", "warp-terminal", "com.raggesilver.blackbox", "st-256color", "cool-retro-term",
                 "hyper", "tabby", "termius-app", "rio",
                 // A Mac's.
                 "com.apple.terminal", "com.googlecode.iterm2", "dev.warp.warp-stable", "org.alacritty",
                 "co.zeit.hyper", "io.tabby", "com.termius-dmg.mac", "net.kovidgoyal.kitty",
                 "com.github.wez.wezterm", "com.raphaelamorim.rio"})
            all.emplace(identifier, Entry{clipboardKeys, true});
        for (const char* identifier : {"xterm", "uxterm", "urxvt"}) all.emplace(identifier, Entry{primaryKeys, true});
        // GNU Emacs: its window class, and its Mac bundle identifier.
        for (const char* identifier : {"emacs", "org.gnu.emacs"}) all.emplace(identifier, Entry{shiftInsertKeys, false});
        return all;
    }();
    return applications;
}

const Entry* entryOf(const std::optional<std::string>& identifier) {
    if (!identifier) return nullptr;
    const auto found = table().find(UnicodeText::lowercased(*identifier));
    return found != table().end() ? &found->second : nullptr;
}

} // namespace

std::optional<PasteKeys> pasteKeys(const std::optional<std::string>& identifier, std::string_view role) {
    if (const Entry* entry = entryOf(identifier)) return entry->keys;
    if (role == terminalRole) return clipboardKeys;
    return std::nullopt;
}

bool isTerminal(const std::optional<std::string>& identifier, std::string_view role) {
    if (const Entry* entry = entryOf(identifier)) return entry->terminal;
    return role == terminalRole;
}

} // namespace tarvish::PasteKeyTable
