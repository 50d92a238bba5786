#include "TarvishCore/Platform/Linux/XTestKeySynthesizer.h"

#include "TarvishCore/Platform/Linux/SyntheticKeys.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <utility>
#include <vector>

namespace tarvish {

namespace {

constexpr int pcKeyboardV = 55; // the V key's code under the evdev rules of every PC keyboard

} // namespace

std::unique_ptr<KeySynthesizer> KeySynthesizer::system() { return std::make_unique<XTestKeySynthesizer>(); }

bool XTestKeySynthesizer::connect() {
    if (display_ && X11Connection::isLost(display_.get())) display_.reset(); // the server may be back
    if (display_) return true;
    auto display = X11Connection::open();
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!display || !XTestQueryExtension(display.get(), &eventBase, &errorBase, &major, &minor)) return false;
    display_ = std::move(display);
    return true;
}

bool XTestKeySynthesizer::isAvailable() { return connect(); }

bool XTestKeySynthesizer::send(Shortcut shortcut) {
    if (!connect()) return false;
    Display* display = display_.get();
    const int control = XKeysymToKeycode(display, XK_Control_L);
    const int shift = XKeysymToKeycode(display, XK_Shift_L);
    int v = XKeysymToKeycode(display, XK_v);
    if (v == 0) v = pcKeyboardV;
    if (control == 0 || (shortcut == Shortcut::terminalPaste && shift == 0)) return false;

    std::vector<std::pair<int, bool>> events = {{control, true}};
    if (shortcut == Shortcut::terminalPaste) events.emplace_back(shift, true);
    events.insert(events.end(), {{v, true}, {v, false}});
    if (shortcut == Shortcut::terminalPaste) events.emplace_back(shift, false);
    events.emplace_back(control, false);

    X11Connection::ErrorTrap trap;
    bool sent = true;
    for (const auto& [keyCode, pressed] : events) {
        SyntheticKeys::expect(keyCode, pressed);
        sent = XTestFakeKeyEvent(display, static_cast<unsigned int>(keyCode), pressed ? True : False, CurrentTime) && sent;
    }
    // Returns once the server has taken every event, or failed on one.
    XSync(display, False);
    return sent && !trap.failed() && !X11Connection::isLost(display);
}

} // namespace tarvish
