#include "TarvishCore/Platform/Linux/XTestKeySynthesizer.h"

#include "TarvishCore/Platform/Linux/SyntheticKeys.h"
#include "TarvishCore/Support/Log.h"
#include "TarvishCore/Support/StartGate.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <future>
#include <memory>
#include <utility>
#include <vector>

namespace tarvish {

namespace {

// The keys' codes under the evdev rules of every PC keyboard, for a keyboard map that lacks them.
constexpr int pcKeyboardV = 55;
constexpr int pcKeyboardInsert = 118;

int codeOf(Display* display, KeySym symbol, int fallback) {
    const int code = XKeysymToKeycode(display, symbol);
    return code != 0 ? code : fallback;
}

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

bool XTestKeySynthesizer::isAvailable() {
    return onKeysThread([this] { return connect(); });
}

bool XTestKeySynthesizer::send(Shortcut shortcut) {
    return onKeysThread([this, shortcut] { return sendNow(shortcut); });
}

bool XTestKeySynthesizer::onKeysThread(std::function<bool()> work) {
    auto gate = std::make_shared<StartGate>();
    auto answer = std::make_shared<std::promise<bool>>();
    auto answered = answer->get_future();
    thread_.post([gate, answer, work = std::move(work)] {
        if (gate->start()) answer->set_value(work());
    });
    if (answered.wait_for(displayBound) == std::future_status::ready) return answered.get();
    if (!gate->abandon()) Log::info("keys: the display did not take the keys in time");
    return false;
}

bool XTestKeySynthesizer::sendNow(Shortcut shortcut) {
    if (!connect()) return false;
    Display* display = display_.get();
    const int control = XKeysymToKeycode(display, XK_Control_L);
    const int shift = XKeysymToKeycode(display, XK_Shift_L);
    std::vector<int> modifiers;
    int key = 0;
    switch (shortcut) {
    case Shortcut::paste:
        modifiers = {control};
        key = codeOf(display, XK_v, pcKeyboardV);
        break;
    case Shortcut::controlShiftV:
        modifiers = {control, shift};
        key = codeOf(display, XK_v, pcKeyboardV);
        break;
    case Shortcut::shiftInsert:
        modifiers = {shift};
        key = codeOf(display, XK_Insert, pcKeyboardInsert);
        break;
    }
    if (std::find(modifiers.begin(), modifiers.end(), 0) != modifiers.end()) return false;

    std::vector<std::pair<int, bool>> events;
    for (int modifier : modifiers) events.emplace_back(modifier, true);
    events.insert(events.end(), {{key, true}, {key, false}});
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier) events.emplace_back(*modifier, false);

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
