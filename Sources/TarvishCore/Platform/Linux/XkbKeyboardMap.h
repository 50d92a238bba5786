#pragma once

#include <memory>

// Xlib's display connection and XKB's keyboard description, declared as Xlib declares them so that
// this header needs no X11 include.
struct _XDisplay;
typedef struct _XDisplay Display;
struct _XkbDesc;

namespace tarvish {

// The keyboard as the X server has it now (XKB): its keyboard map and the group in use, for finding
// the key that types a symbol. Kept on one connection and asked on its thread only: `refresh` reads
// the group anew and the map again after every change of the mapping or the layout that the server
// announced (setxkbmap, a layout chosen in the desktop's settings).
class XkbKeyboardMap {
public:
    using Keysym = unsigned long; // an X11 KeySym

    // False when the server has no XKB extension.
    bool attach(Display* display);
    void detach();
    // A round trip to the server: false when it failed (the connection broke).
    bool refresh();

    // The key whose first level types `symbol` in the group in use; else one that types it in
    // another group (applications take such a key for their shortcut, as on a Cyrillic layout);
    // else 0.
    int codeOf(Keysym symbol) const;

private:
    // The group of `code` that the group in use selects, after the key's own rule for a group beyond
    // its own; -1 for a key of no group.
    int groupOf(int code) const;
    Keysym firstLevel(int code, int group) const;

    struct Free {
        void operator()(_XkbDesc* keymap) const;
    };

    Display* display_ = nullptr;
    int eventBase_ = 0;
    int group_ = 0;
    bool changed_ = true;
    std::unique_ptr<_XkbDesc, Free> keymap_;
};

} // namespace tarvish
