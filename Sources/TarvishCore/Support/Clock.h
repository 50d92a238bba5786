#pragma once

#include "TarvishCore/Support/Executor.h"

#include <chrono>
#include <memory>

namespace tarvish {

// A scheduled action; destroying it (or calling cancel) stops it from running again.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void cancel() = 0;
};

// Time and timers, so that state machines run on virtual time in tests.
class Clock {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using Duration = std::chrono::nanoseconds;

    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    // Posts `action` to `executor` after `delay`, and again every `delay` when `repeats`.
    // The executor must outlive the timer.
    [[nodiscard]] virtual std::unique_ptr<Timer> schedule(Duration delay, bool repeats, Executor& executor,
                                                          Task action) = 0;
};

// Wall-clock time with timers served by one background thread.
class SystemClock final : public Clock {
public:
    static SystemClock& shared();

    TimePoint now() const override;
    std::unique_ptr<Timer> schedule(Duration delay, bool repeats, Executor& executor, Task action) override;

    SystemClock();
    ~SystemClock() override;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace tarvish
