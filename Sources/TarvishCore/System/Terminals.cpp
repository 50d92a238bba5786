#include "TarvishCore/System/Terminals.h"

#include "TarvishCore/Support/UnicodeText.h"

#include <functional>
#include <map>

namespace tarvish::Terminals {

namespace {

using Shortcut = KeySynthesizer::Shortcut;

constexpr PasteKeys clipboardKeys{Shortcut::controlShiftV, Selection::clipboard};
// xterm and rxvt-unicode paste the primary selection with Shift+Insert and have no key for the
// clipboard unless the user adds one (Ctrl+Shift+V there types ^V).
constexpr PasteKeys primaryKeys{Shortcut::shiftInsert, Selection::primary};

// The accessibility service's name of the terminal role.
constexpr std::string_view terminalRole = "terminal";

// In lower case.
const std::map<std::string, PasteKeys, std::less<>>& table() {
    static const std::map<std::string, PasteKeys, std::less<>> terminals = [] {
        std::map<std::string, PasteKeys, std::less<>> all;
        for (const char* identifier : {
                 // The desktops' own: GNOME, KDE, Xfce, MATE, LXDE, LXQt, Deepin, elementary, Enlightenment.
                 "org.gnome.terminal", "gnome-terminal", "gnome-terminal-server", "org.gnome.console", "kgx",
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
            all.emplace(identifier, clipboardKeys);
        for (const char* identifier : {"xterm", "uxterm", "urxvt"}) all.emplace(identifier, primaryKeys);
        return all;
    }();
    return terminals;
}

} // namespace

std::optional<PasteKeys> pasteKeys(const std::optional<std::string>& identifier, std::string_view role) {
    if (identifier) {
        const auto found = table().find(UnicodeText::lowercased(*identifier));
        if (found != table().end()) return found->second;
    }
    if (role == terminalRole) return clipboardKeys;
    return std::nullopt;
}

bool isTerminal(const std::optional<std::string>& identifier, std::string_view role) {
    return pasteKeys(identifier, role).has_value();
}

} // namespace tarvish::Terminals
