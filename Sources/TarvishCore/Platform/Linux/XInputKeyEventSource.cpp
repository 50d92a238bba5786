#include "TarvishCore/Platform/Linux/XInputKeyEventSource.h"

#include "TarvishCore/Platform/Linux/SyntheticKeys.h"
#include "TarvishCore/Platform/X11Keys.h"
#include "TarvishCore/Support/Log.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <initializer_list>

namespace tarvish {

namespace {

// The modifier bit (Mod1 to Mod5) that holds one of these keys in the current modifier map.
unsigned int modifierBitOf(Display* display, std::initializer_list<KeySym> keysyms, unsigned int fallback) {
    XModifierKeymap* map = XGetModifierMapping(display);
    if (!map) return fallback;
    unsigned int found = 0;
    for (int modifier = Mod1MapIndex; modifier <= Mod5MapIndex && !found; ++modifier) {
        for (int slot = 0; slot < map->max_keypermod && !found; ++slot) {
            KeyCode code = map->modifiermap[modifier * map->max_keypermod + slot];
            if (code == 0) continue;
            KeySym keysym = XkbKeycodeToKeysym(display, code, 0, 0);
            for (KeySym wanted : keysyms)
                if (keysym == wanted) found = 1u << modifier;
        }
    }
    XFreeModifiermap(map);
    return found ? found : fallback;
}

} // namespace

std::unique_ptr<KeyEventSource> KeyEventSource::system(MainThreadExecutor& mainThread) {
    return std::make_unique<XInputKeyEventSource>(mainThread);
}

XInputKeyEventSource::XInputKeyEventSource(MainThreadExecutor& mainThread) : mainThread_(mainThread) {}

XInputKeyEventSource::~XInputKeyEventSource() { stop(); }

bool XInputKeyEventSource::start(Handler handler) {
    stop();
    auto display = X11Connection::open();
    if (!display) return false;
    int firstEvent = 0;
    int firstError = 0;
    if (!XQueryExtension(display.get(), "XInputExtension", &inputOpcode_, &firstEvent, &firstError)) return false;
    // Version 2.1 and later deliver raw events also while another client grabs the keyboard.
    int major = 2;
    int minor = 2;
    if (XIQueryVersion(display.get(), &major, &minor) != Success || major < 2) return false;

    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    XIEventMask mask{XIAllMasterDevices, sizeof bits, bits};
    // Auto-repeat of a grabbed key then comes as further presses, without a release before each.
    Bool detectable = False;
    XkbSetDetectableAutoRepeat(display.get(), True, &detectable);
    {
        X11Connection::ErrorTrap trap;
        XISelectEvents(display.get(), DefaultRootWindow(display.get()), &mask, 1);
        XSync(display.get(), False);
        if (trap.failed()) return false;
    }
    xtestDevices_.clear();
    int deviceCount = 0;
    if (XIDeviceInfo* devices = XIQueryDevice(display.get(), XIAllDevices, &deviceCount)) {
        for (int index = 0; index < deviceCount; ++index)
            if (devices[index].name && std::strstr(devices[index].name, "XTEST")) xtestDevices_.insert(devices[index].deviceid);
        XIFreeDeviceInfo(devices);
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    wakeRead_ = wake[0];
    wakeWrite_ = wake[1];
    display_ = std::move(display);
    handler_ = std::move(handler);
    delivering_ = std::make_shared<std::atomic<bool>>(true);
    stopping_ = false;
    {
        std::lock_guard lock(displayMutex_);
        grab();
    }
    reader_ = std::thread([this] { read(); });
    return true;
}

void XInputKeyEventSource::stop() {
    if (!display_) return;
    delivering_->store(false);
    stopping_ = true;
    wake();
    reader_.join();
    ungrab();
    XSync(display_.get(), False);
    display_.reset();
    close(wakeRead_);
    close(wakeWrite_);
    wakeRead_ = wakeWrite_ = -1;
    handler_ = nullptr;
}

void XInputKeyEventSource::setSwallowed(std::optional<Hotkey> combination) {
    std::lock_guard lock(displayMutex_); // the reader grabs again after a keyboard mapping change
    swallowed_ = combination;
    if (!display_) return;
    ungrab();
    grab();
    // The grab's round trip may have queued events that the reader's poll will not see.
    wake();
}

void XInputKeyEventSource::wake() {
    const char byte = 0;
    [[maybe_unused]] auto written = write(wakeWrite_, &byte, 1);
}

void XInputKeyEventSource::read() {
    const int connection = ConnectionNumber(display_.get());
    while (!stopping_) {
        {
            std::lock_guard lock(displayMutex_);
            readPendingEvents();
        }
        pollfd watched[2] = {{connection, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (poll(watched, 2, -1) < 0) continue;
        if (watched[1].revents & POLLIN) {
            char drained[64];
            while (::read(wakeRead_, drained, sizeof drained) > 0) {}
        }
        if (watched[0].revents & (POLLERR | POLLHUP)) {
            Log::info("keyboard watch: the X connection closed");
            return;
        }
    }
}

void XInputKeyEventSource::readPendingEvents() {
    Display* display = display_.get();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
            // The swallowed key may sit on another key code now.
            ungrab();
            grab();
            continue;
        }
        // While a grab of ours is active the server sends the keyboard's events to us as core events
        // instead of raw ones (only the press that started the grab comes both ways).
        if (event.type == KeyPress || event.type == KeyRelease) {
            const int code = static_cast<int>(event.xkey.keycode);
            const bool pressed = event.type == KeyPress;
            if (!SyntheticKeys::isOwn(code, pressed))
                deliver({code, X11Keys::virtualKeyForX11Code(display, code), pressed, std::chrono::milliseconds(event.xkey.time)});
            continue;
        }
        XGenericEventCookie& cookie = event.xcookie;
        if (cookie.type != GenericEvent || cookie.extension != inputOpcode_) continue;
        if (!XGetEventData(display, &cookie)) continue;
        if (cookie.evtype == XI_RawKeyPress || cookie.evtype == XI_RawKeyRelease) {
            const auto* raw = static_cast<const XIRawEvent*>(cookie.data);
            const bool pressed = cookie.evtype == XI_RawKeyPress;
            if (pressed) releaseKeyboardAfterSwallowing(raw->detail);
            // Our own synthetic keystrokes (a paste) are not the user's.
            if (!(xtestDevices_.contains(raw->sourceid) && SyntheticKeys::isOwn(raw->detail, pressed)))
                deliver({raw->detail, X11Keys::virtualKeyForX11Code(display, raw->detail), pressed,
                         std::chrono::milliseconds(raw->time)});
        }
        XFreeEventData(display, &cookie);
    }
}

// The press of a grabbed key makes the passive grab an active grab of the whole keyboard, which would
// keep every further key (Escape included) from the focused application while the combination is held.
// Releasing it at once leaves only that press swallowed. Done before the press is handed on, so that no
// one looking at the keyboard afterwards finds it grabbed by us.
void XInputKeyEventSource::releaseKeyboardAfterSwallowing(int keyCode) {
    if (std::none_of(grabs_.begin(), grabs_.end(), [&](const Grab& grab) { return grab.keyCode == keyCode; })) return;
    XUngrabKeyboard(display_.get(), CurrentTime);
    XSync(display_.get(), False);
}

void XInputKeyEventSource::deliver(const RawKeyEvent& key) {
    mainThread_.post([handler = handler_, delivering = delivering_, key] {
        if (delivering->load()) handler(key);
    });
}

void XInputKeyEventSource::grab() {
    if (!swallowed_) return;
    Display* display = display_.get();
    auto keyCode = X11Keys::x11CodeForVirtualKey(display, swallowed_->keyCode);
    if (!keyCode) return;
    const unsigned int option = modifierBitOf(display, {XK_Alt_L, XK_Alt_R}, Mod1Mask);
    const unsigned int command = modifierBitOf(display, {XK_Super_L, XK_Super_R}, Mod4Mask);
    const unsigned int numLock = modifierBitOf(display, {XK_Num_Lock}, Mod2Mask);
    const std::uint64_t modifiers = swallowed_->modifiers;
    unsigned int base = 0;
    if (modifiers & Hotkey::shift) base |= ShiftMask;
    if (modifiers & Hotkey::control) base |= ControlMask;
    if (modifiers & Hotkey::option) base |= option;
    if (modifiers & Hotkey::command) base |= command;
    // Caps Lock and Num Lock are not modifiers of a hotkey; an extra shift still matches a hotkey
    // without shift.
    std::vector<unsigned int> extras = {0, LockMask, numLock, LockMask | numLock};
    if (!(modifiers & Hotkey::shift))
        for (size_t index = 0, count = extras.size(); index < count; ++index) extras.push_back(extras[index] | ShiftMask);

    X11Connection::ErrorTrap trap;
    const Window root = DefaultRootWindow(display);
    for (unsigned int extra : extras) {
        XGrabKey(display, *keyCode, base | extra, root, True, GrabModeAsync, GrabModeAsync);
        grabs_.push_back({*keyCode, base | extra});
    }
    XSync(display, False);
    if (trap.failed()) {
        Log::info("hotkey: another application holds the key; it also reaches the focused application");
        ungrab();
    }
}

void XInputKeyEventSource::ungrab() {
    Display* display = display_.get();
    for (const Grab& grab : grabs_) XUngrabKey(display, grab.keyCode, grab.modifiers, DefaultRootWindow(display));
    grabs_.clear();
}

} // namespace tarvish
