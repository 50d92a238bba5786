#pragma once

#include "Support/ManualExecutor.h"
#include "Support/VirtualClock.h"
#include "TarvishCore/Platform/KeyEventSource.h"

#include <optional>
#include <vector>

namespace tarvish::testing {

// A keyboard the test plays on. Each event is stamped with the virtual clock's time and delivered
// through the manual executor, as the real source hands its events to the main thread.
class FakeKeyEventSource final : public KeyEventSource {
public:
    FakeKeyEventSource(VirtualClock& clock, ManualExecutor& mainThread);

    bool start(Handler handler) override;
    void stop() override;
    void setSwallowed(std::optional<Hotkey> combination) override;

    // A key a hotkey can name; its hardware code is its virtual key code.
    void press(std::uint16_t keyCode);
    void release(std::uint16_t keyCode);
    // A key no hotkey can name (a media key, say), known only by its hardware code.
    void pressUnnamed(int hardwareCode);
    void releaseUnnamed(int hardwareCode);

    bool refusesStart = false;
    bool running() const { return static_cast<bool>(handler_); }
    const std::optional<Hotkey>& swallowed() const { return swallowed_; }

private:
    void send(int hardwareCode, std::optional<std::uint16_t> keyCode, bool pressed);

    VirtualClock& clock_;
    ManualExecutor& mainThread_;
    Handler handler_;
    std::optional<Hotkey> swallowed_;
};

} // namespace tarvish::testing
