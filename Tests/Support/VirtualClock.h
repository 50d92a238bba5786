#pragma once

#include "TarvishCore/Support/Clock.h"

#include <map>
#include <memory>

namespace tarvish::testing {

// A clock that moves only when the test advances it; due timers post their actions in time order.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(TimePoint start = TimePoint{} + std::chrono::hours(24 * 365 * 56));

    TimePoint now() const override { return now_; }
    std::unique_ptr<Timer> schedule(Duration delay, bool repeats, Executor& executor, Task action) override;

    // Moves time forward by `by`, posting every action that falls due on the way, in order.
    void advance(Duration by);
    size_t activeTimers() const;

private:
    struct Scheduled;
    TimePoint now_;
    std::multimap<TimePoint, std::shared_ptr<Scheduled>> due_;
};

} // namespace tarvish::testing
