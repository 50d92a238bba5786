#pragma once

#include "TarvishCore/Platform/MemoryPressure.h"
#include "TarvishCore/Platform/SystemEvents.h"

#include <functional>

namespace tarvish::testing {

// Memory pressure, wakes and network changes that the test raises by hand, on the test's thread.
class FakeMemoryPressure final : public MemoryPressure {
public:
    void start(Handler handler) override { handler_ = std::move(handler); }
    void raise(Level level = Level::warning) { handler_(level); }

private:
    Handler handler_;
};

class FakeWakeEvents final : public WakeEvents {
public:
    void start(std::function<void()> onWake) override { onWake_ = std::move(onWake); }
    void wake() { onWake_(); }

private:
    std::function<void()> onWake_;
};

class FakeNetworkPath final : public NetworkPath {
public:
    void start(std::function<void(bool)> update) override { update_ = std::move(update); }
    void report(bool online) { update_(online); }

private:
    std::function<void(bool)> update_;
};

} // namespace tarvish::testing
