#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <sys/types.h>

namespace tarvish {

// The application whose window has the keyboard focus.
struct RunningApplication {
    std::optional<pid_t> pid;
    std::string name;
    // Desktop-file identifier when the window names one, else its WM_CLASS class.
    std::optional<std::string> identifier;
    std::optional<std::string> windowTitle;
    // The display's id of the window it was seen by; one process may show several.
    std::optional<std::uint64_t> window;

    bool operator==(const RunningApplication&) const = default;
};

// The desktop session around the applications. Any thread: each call asks the display or the session
// bus, so the application asks from a worker where it can.
class Workspace {
public:
    virtual ~Workspace() = default;

    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // The application of one window of the display (an X window id), described as the front
    // application is; nothing when the display does not know the window.
    virtual std::optional<RunningApplication> applicationOfWindow(std::uint64_t window) = 0;
    // The screen saver's lock is on; false when no screen saver answers.
    virtual bool isScreenLocked() = 0;
    // Another client holds the whole keyboard, as prompts for a password (of a keyring, of an
    // administrator's rights) do so that nothing else sees what is typed.
    virtual bool isKeyboardGrabbed() = 0;

    // The platform's session: the X display and the screen saver on the session bus.
    static std::unique_ptr<Workspace> system();
};

// The applications with a window on the desktop, each identifier once, in the window manager's order.
// Main thread only.
std::vector<RunningApplication> runningApplications();

// The name the desktop entry of the application with this identifier gives it ("<identifier>.desktop"
// in the applications folders of the data folders) in the language of `locale` ("zh_CN", "en_US",
// "sr_RS@latin"): its Name[lang_COUNTRY@MODIFIER], Name[lang_COUNTRY], Name[lang@MODIFIER] or
// Name[lang], else its untranslated Name; nothing when no entry has one.
std::optional<std::string> desktopEntryName(const std::string& identifier, const std::string& locale);

} // namespace tarvish
