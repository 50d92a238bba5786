#include "TarvishCore/Platform/Linux/XTestKeySynthesizer.h"

#include "TarvishCore/Platform/Linux/SyntheticKeys.h"
#include "TarvishCore/Support/Log.h"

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

} // namespace

std::unique_ptr<KeySynthesizer> KeySynthesizer::system() { return std::make_unique<XTestKeySynthesizer>(); }

bool XTestKeySynthesizer::connect() {
    if (display_ && X11Connection::isLost(display_.get())) { // the server may be back
        keyboard_.detach();
        display_.reset();
    }
    if (display_) return true;
    auto display = X11Connection::open();
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!display || !XTestQueryExtension(display.get(), &eventBase, &errorBase, &major, &minor) ||
        !keyboard_.attach(display.get()))
        return false;
    display_ = std::move(display);
    return true;
}

bool XTestKeySynthesizer::isAvailable() {
    return onKeysThread([this](StartGate& gate) { return gate.start() && connect(); });
}

bool XTestKeySynthesizer::send(Shortcut shortcut) {
    return onKeysThread([this, shortcut](StartGate& keys) { return sendNow(shortcut, keys); });
}

KeySynthesizer::Shortcut XTestKeySynthesizer::pressedFor(Shortcut shortcut) const {
    return shortcut == Shortcut::paste && !typesV_ ? Shortcut::shiftInsert : shortcut;
}

bool XTestKeySynthesizer::onKeysThread(std::function<bool(StartGate&)> work) {
    auto gate = std::make_shared<StartGate>();
    auto answer = std::make_shared<std::promise<bool>>();
    auto answered = answer->get_future();
    thread_.post([gate, answer, work = std::move(work)] { answer->set_value(work(*gate)); });
    if (answered.wait_for(displayBound) == std::future_status::ready) return answered.get();
    if (gate->abandon()) return false;
    Log::info("keys: the display took the keys late");
    return answered.get();
}

bool XTestKeySynthesizer::sendNow(Shortcut shortcut, StartGate& keys) {
    // The round trip of the refresh also shows that the display answers now.
    if (!connect() || !keyboard_.refresh()) return false;
    const auto codeOf = [this](KeySym symbol, int fallback) {
        const int code = keyboard_.codeOf(symbol);
        return code != 0 ? code : fallback;
    };
    const int control = codeOf(XK_Control_L, 0);
    const int shift = codeOf(XK_Shift_L, 0);
    typesV_ = keyboard_.codeOf(XK_v) != 0;
    std::vector<int> modifiers;
    int key = 0;
    switch (pressedFor(shortcut)) {
    case Shortcut::paste:
        modifiers = {control};
        key = codeOf(XK_v, pcKeyboardV);
        break;
    case Shortcut::controlShiftV:
        modifiers = {control, shift};
        key = codeOf(XK_v, pcKeyboardV);
        break;
    case Shortcut::shiftInsert:
        modifiers = {shift};
        key = codeOf(XK_Insert, pcKeyboardInsert);
        break;
    }
    if (std::find(modifiers.begin(), modifiers.end(), 0) != modifiers.end()) return false;

    std::vector<std::pair<int, bool>> events;
    for (int modifier : modifiers) events.emplace_back(modifier, true);
    events.insert(events.end(), {{key, true}, {key, false}});
    for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier) events.emplace_back(*modifier, false);

    // The caller gave up meanwhile: it has said the keys were not delivered, and they never are.
    if (!keys.start()) return false;
    Display* display = display_.get();
    for (const auto& [keyCode, pressed] : events) {
        SyntheticKeys::expect(keyCode, pressed);
        XTestFakeKeyEvent(display, static_cast<unsigned int>(keyCode), pressed ? True : False, CurrentTime);
    }
    // Written to the server, which answered the refresh just now and takes them in order: nothing is
    // waited for here, and what it refuses goes to the connection's error handler.
    XFlush(display);
    return !X11Connection::isLost(display);
}

} // namespace tarvish
