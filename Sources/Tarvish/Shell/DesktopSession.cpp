/*
 * Judges the graphical session from environment variables alone, read through a lookup the caller
 * passes in, so the checks give their answer for any set of variables.
 */
#include "Tarvish/Shell/DesktopSession.h"

#include "TarvishCore/Support/Localization.h"

#include <cstdlib>

namespace tarvish::DesktopSession {

Environment processEnvironment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        // A variable set to an empty text counts as unset: with DISPLAY="" missingDisplay() still
        // returns its message.
        if (!value || !*value) return std::nullopt;
        return std::string(value);
    };
}

std::optional<std::string> missingDisplay(const Environment& environment) {
    if (environment("DISPLAY")) return std::nullopt;
    return std::string("Corvane needs a graphical X11 session: the DISPLAY variable is not set.");
}

bool isWayland(const Environment& environment) {
    return environment("XDG_SESSION_TYPE") == "wayland" || environment("WAYLAND_DISPLAY").has_value();
}

std::string waylandNotice() {
    return L10n::tr(
        "这是 Wayland 会话：听写键和插入文字只在 X11 应用里有效。要在所有应用里听写，请注销，在登录界面的齿轮菜单里选择 X11 会话（如「GNOME on Xorg」）再登录。");
}

} // namespace tarvish::DesktopSession
