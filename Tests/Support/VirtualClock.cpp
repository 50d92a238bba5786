/*
 * Runs timers on simulated time: schedule() files an entry under its due time, and advance() takes
 * due entries in order, sets the clock to each live one's time and posts its action. Cancelling
 * only marks the entry, which stays queued until its time is reached.
 */
#include "Support/VirtualClock.h"

namespace tarvish::testing {

struct VirtualClock::Scheduled {
    Duration interval;
    bool repeats;
    Executor* executor;
    Task action;
    bool cancelled = false;
};

namespace {

class VirtualTimer final : public Timer {
public:
    explicit VirtualTimer(std::weak_ptr<bool> cancelled) : cancelled_(std::move(cancelled)) {}
    ~VirtualTimer() override { cancel(); }
    void cancel() override {
        // Once the entry has been freed, lock() gives null and this does nothing.
        if (auto flag = cancelled_.lock()) *flag = true;
    }

private:
    std::weak_ptr<bool> cancelled_;
};

} // namespace

VirtualClock::VirtualClock(TimePoint start) : now_(start) {}

std::unique_ptr<Timer> VirtualClock::schedule(Duration delay, bool repeats, Executor& executor, Task action) {
    auto scheduled = std::make_shared<Scheduled>(Scheduled{delay, repeats, &executor, std::move(action)});
    due_.emplace(now_ + delay, scheduled);
    // The timer reaches the cancelled flag through the shared entry without owning it.
    return std::make_unique<VirtualTimer>(std::shared_ptr<bool>(scheduled, &scheduled->cancelled));
}

void VirtualClock::advance(Duration by) {
    const TimePoint end = now_ + by;
    while (!due_.empty() && due_.begin()->first <= end) {
        auto [at, scheduled] = *due_.begin();
        due_.erase(due_.begin());
        if (scheduled->cancelled) continue;
        now_ = at;
        // An interval of 2 s advanced by 5 s posts at 2 and 4 and leaves 6 queued; re-filing a
        // zero interval would keep this loop from ending.
        if (scheduled->repeats && scheduled->interval > Duration::zero()) due_.emplace(at + scheduled->interval, scheduled);
        scheduled->executor->post([scheduled] {
            // Checked again because a cancel can come between the post and the run.
            if (!scheduled->cancelled) scheduled->action();
        });
    }
    now_ = end;
}

size_t VirtualClock::activeTimers() const {
    size_t count = 0;
    for (const auto& [at, scheduled] : due_) count += scheduled->cancelled ? 0 : 1;
    return count;
}

} // namespace tarvish::testing
