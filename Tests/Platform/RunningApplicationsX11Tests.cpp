// The applications with a window on a private X server (scripts/test-env/with-xvfb.sh, no window
// manager), by their desktop identity or window class, and the names their desktop entries give them.
// First: Xlib defines macros (None, Status) that clash with names in the test framework.
#include <gtest/gtest.h>

#include "Support/TemporaryFolder.h"
#include "TarvishCore/Platform/Workspace.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstring>
#include <cstdlib>
#include <fstream>

namespace tarvish {
namespace {

// A mapped top-level window of class `className`, naming a desktop file when one is given.
Window openWindow(Display* display, const char* className, const char* desktopID = nullptr) {
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 40, 40, 0, 0, 0);
    XClassHint hint{const_cast<char*>("instance"), const_cast<char*>(className)};
    XSetClassHint(display, window, &hint);
    if (desktopID)
        XChangeProperty(display, window, XInternAtom(display, "_GTK_APPLICATION_ID", False),
                        XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(desktopID), static_cast<int>(std::strlen(desktopID)));
    XMapWindow(display, window);
    return window;
}

TEST(RunningApplications, WindowsAreListedOncePerIdentityAndNamedByTheirDesktopEntries) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_TRUE(display);
    openWindow(display, "Gedit", "org.gnome.gedit");
    openWindow(display, "XTerm");
    openWindow(display, "XTerm");
    const Window hidden = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XClassHint hint{const_cast<char*>("hidden"), const_cast<char*>("Hidden")};
    XSetClassHint(display, hidden, &hint); // never mapped
    // A status area such as trayer is a dock: nothing to dictate into, nothing to exclude.
    const Window dock = openWindow(display, "trayer");
    const Atom dockType = XInternAtom(display, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(display, dock, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dockType), 1);
    XSync(display, False);

    std::vector<std::string> identifiers;
    for (const RunningApplication& application : runningApplications())
        identifiers.push_back(application.identifier.value_or(""));
    EXPECT_EQ(identifiers, (std::vector<std::string>{"org.gnome.gedit", "XTerm"}));

    testing::TemporaryFolder data;
    std::filesystem::create_directories(data / "applications");
    std::ofstream(data / "applications/org.gnome.gedit.desktop")
        << "[Desktop Entry]\nType=Application\nName[de]=Texteditor\nName=Text Editor\n[Desktop Action new]\nName=New\n";
    ::setenv("XDG_DATA_HOME", (data / "").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (data / "none").c_str(), 1);
    EXPECT_EQ(desktopEntryName("org.gnome.gedit", "en_US"), "Text Editor");
    EXPECT_EQ(desktopEntryName("XTerm", "en_US"), std::nullopt);
    EXPECT_EQ(desktopEntryName("../applications/org.gnome.gedit", "en_US"), std::nullopt);
    XCloseDisplay(display);
}

TEST(DesktopEntryNames, TheNameOfTheInterfaceLanguageIsChosenElseTheUntranslatedOne) {
    testing::TemporaryFolder data;
    std::filesystem::create_directories(data / "applications");
    std::ofstream(data / "applications/org.gnome.TextEditor.desktop")
        << "[Desktop Entry]\nType=Application\nName=Text Editor\nName[zh_CN]=文本编辑器\nName[zh_TW]=文字編輯器\n"
           "Name[sr]=Уређивач\nName[sr@latin]=Uređivač\nGenericName[de]=Editor\n"
           "[Desktop Action new]\nName[de]=Neu\n";
    ::setenv("XDG_DATA_HOME", (data / "").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (data / "none").c_str(), 1);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"zh_CN", "文本编辑器"}, {"zh_CN.UTF-8", "文本编辑器"}, {"zh_TW", "文字編輯器"},
        {"zh_HK", "Text Editor"}, // no Name[zh]: a neighbouring country's spelling is not guessed
        {"en_US", "Text Editor"}, {"de_DE", "Text Editor"}, {"", "Text Editor"},
        {"sr_RS@latin", "Uređivač"}, {"sr_RS", "Уређивач"},
    };
    for (const auto& [locale, name] : cases)
        EXPECT_EQ(desktopEntryName("org.gnome.TextEditor", locale), name) << locale;
}

} // namespace
} // namespace tarvish
