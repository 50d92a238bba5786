#pragma once

#include <functional>

namespace tarvish {

// The machine woke from sleep.
class WakeEvents {
public:
    virtual ~WakeEvents() = default;
    // `onWake` runs on the GUI thread after each wake, for as long as the source lives.
    virtual void start(std::function<void()> onWake) = 0;
};

// Whether the machine can reach the network.
class NetworkPath {
public:
    virtual ~NetworkPath() = default;
    // `update` runs on the GUI thread with each new state (possibly repeating the last one).
    virtual void start(std::function<void(bool online)> update) = 0;
};

} // namespace tarvish
