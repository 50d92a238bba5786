/*
 * Turns the test's key presses into raw events and queues them on the manual executor, so the
 * handler sees a press once the executor runs. Presses made while stopped are dropped.
 */
#include "Support/FakeKeyEventSource.h"

#include <memory>

namespace tarvish::testing {

FakeKeyEventSource::FakeKeyEventSource(VirtualClock& clock, ManualExecutor& mainThread)
    : clock_(clock), mainThread_(mainThread) {}

bool FakeKeyEventSource::start(Handler handler) {
    stop();
    // Checked after stop(), so a refused restart leaves the source stopped, without its former
    // handler or swallowed combination.
    if (refusesStart) return false;
    handler_ = std::move(handler);
    return true;
}

void FakeKeyEventSource::stop() {
    handler_ = nullptr;
    swallowed_.reset();
}

void FakeKeyEventSource::setSwallowed(std::optional<Hotkey> combination) { swallowed_ = combination; }

void FakeKeyEventSource::press(std::uint16_t keyCode) { send(keyCode, keyCode, true); }
void FakeKeyEventSource::release(std::uint16_t keyCode) { send(keyCode, keyCode, false); }
void FakeKeyEventSource::pressUnnamed(int hardwareCode) { send(hardwareCode, std::nullopt, true); }
void FakeKeyEventSource::releaseUnnamed(int hardwareCode) { send(hardwareCode, std::nullopt, false); }

void FakeKeyEventSource::send(int hardwareCode, std::optional<std::uint16_t> keyCode, bool pressed) {
    if (!handler_) return;
    RawKeyEvent event{hardwareCode, keyCode, pressed, clock_.now().time_since_epoch()};
    // Delivered only while still started when the executor runs it.
    mainThread_.post([this, event, handler = std::make_shared<Handler>(handler_)] {
        // The shared copy keeps the called handler alive even if it calls stop(), which clears
        // handler_ while the copy is still running.
        if (handler_) (*handler)(event);
    });
}

} // namespace tarvish::testing
