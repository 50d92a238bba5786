/*
 * Finds the key code that types a symbol, from a client-side copy of the server's keyboard map.
 * `attach` subscribes to mapping changes, `refresh` then updates the group and, if needed, the
 * map, and `codeOf` searches that copy without asking the server. A caller therefore refreshes
 * before looking up codes.
 */
#include "TarvishCore/Platform/Linux/XkbKeyboardMap.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace tarvish {

namespace {

constexpr unsigned int mappingChanges = XkbNewKeyboardNotifyMask | XkbMapNotifyMask;

} // namespace

void XkbKeyboardMap::Free::operator()(_XkbDesc* keymap) const { XkbFreeKeyboard(keymap, 0, True); }

bool XkbKeyboardMap::attach(Display* display) {
    int opcode = 0;
    int errorBase = 0;
    int major = XkbMajorVersion;
    int minor = XkbMinorVersion;
    if (!XkbQueryExtension(display, &opcode, &eventBase_, &errorBase, &major, &minor)) return false;
    if (!XkbSelectEvents(display, XkbUseCoreKbd, mappingChanges, mappingChanges)) return false;
    // Set only once both requests succeeded, so after a failed first attach `refresh` keeps
    // returning false.
    display_ = display;
    changed_ = true;
    return true;
}

// Drops only client-side state, and must run before the owner closes the display.
void XkbKeyboardMap::detach() {
    keymap_.reset();
    display_ = nullptr;
}

bool XkbKeyboardMap::refresh() {
    if (!display_) return false;
    XkbStateRec state{};
    if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success) return false;
    group_ = state.group;
    // The reply came after every event the server sent before it: the announcements of any change
    // made before this call are read by now.
    while (XPending(display_) > 0) {
        // Events of other kinds are discarded here, so the connection cannot be shared with code
        // that waits for its own.
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MappingNotify) changed_ = true;
        // All XKB events share one event type; `xkb_type` tells them apart.
        if (event.type != eventBase_) continue;
        const int kind = reinterpret_cast<XkbAnyEvent&>(event).xkb_type;
        if (kind == XkbNewKeyboardNotify || kind == XkbMapNotify) changed_ = true;
    }
    if (changed_ || !keymap_) {
        keymap_.reset(XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd));
        // A failed read leaves the change pending, so the next refresh tries again.
        changed_ = !keymap_;
    }
    return keymap_ != nullptr;
}

// Needs a loaded map. With group 2 in use and a key of two groups (0 and 1), clamping gives 1 and
// the default wrapping gives 2 % 2 = 0.
int XkbKeyboardMap::groupOf(int code) const {
    const int groups = XkbKeyNumGroups(keymap_.get(), code);
    if (groups == 0) return -1;
    if (group_ < groups) return group_;
    const unsigned int rule = XkbKeyGroupInfo(keymap_.get(), code);
    switch (XkbOutOfRangeGroupAction(rule)) {
    case XkbClampIntoRange: return groups - 1;
    case XkbRedirectIntoRange: {
        const int redirected = XkbOutOfRangeGroupNumber(rule);
        return redirected < groups ? redirected : 0;
    }
    default: return group_ % groups;
    }
}

XkbKeyboardMap::Keysym XkbKeyboardMap::firstLevel(int code, int group) const {
    if (group < 0 || XkbKeyGroupWidth(keymap_.get(), code, group) < 1) return NoSymbol;
    return XkbKeySymEntry(keymap_.get(), code, 0, group);
}

int XkbKeyboardMap::codeOf(Keysym symbol) const {
    if (!keymap_) return 0;
    const int first = keymap_->min_key_code;
    const int last = keymap_->max_key_code;
    // The group in use is tried on every key first, so a match there wins over a lower code
    // matching in another group.
    for (int code = first; code <= last; ++code)
        if (firstLevel(code, groupOf(code)) == symbol) return code;
    for (int code = first; code <= last; ++code)
        for (int group = 0; group < XkbKeyNumGroups(keymap_.get(), code); ++group)
            if (firstLevel(code, group) == symbol) return code;
    return 0;
}

} // namespace tarvish
