/*
 * One worker thread sleeps until the earliest entry of a time-ordered map is due, then posts its
 * action to that entry's executor. A timer handle shares just an atomic flag with its entry, so
 * cancelling needs no lock. Due times use the steady clock while now() reads the system clock, so
 * setting the wall clock does not shift timers.
 */
#include "TarvishCore/Support/Clock.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace tarvish {

namespace {

struct Entry {
    std::shared_ptr<std::atomic<bool>> cancelled;
    Clock::Duration interval;
    bool repeats;
    Executor* executor;
    // Shared, so that a repeating entry and its posted tasks use one function object instead of
    // copying it.
    std::shared_ptr<Task> action;
};

class CancellableTimer final : public Timer {
public:
    explicit CancellableTimer(std::shared_ptr<std::atomic<bool>> cancelled) : cancelled_(std::move(cancelled)) {}
    ~CancellableTimer() override { cancel(); }
    // Only raises the flag: the entry stays in the map until it is due and is then dropped. An
    // action that is already running is not waited for.
    void cancel() override { cancelled_->store(true); }

private:
    std::shared_ptr<std::atomic<bool>> cancelled_;
};

} // namespace

struct SystemClock::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::multimap<std::chrono::steady_clock::time_point, Entry> due;
    bool stopping = false;
    std::thread worker;

    void run() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            if (due.empty()) {
                wake.wait(lock);
                continue;
            }
            // Copied, because waiting releases the lock and the map may change meanwhile.
            auto at = due.begin()->first;
            if (std::chrono::steady_clock::now() < at) {
                // May return early when schedule adds an entry, so the loop looks up the earliest
                // one again.
                wake.wait_until(lock, at);
                continue;
            }
            Entry entry = due.begin()->second;
            due.erase(due.begin());
            if (entry.cancelled->load()) continue;
            // Counts from the planned time, not from now, so delays do not add up: a one-second
            // timer due at 10.0 and served at 10.2 is next due at 11.0.
            if (entry.repeats) due.emplace(at + entry.interval, entry);
            // Executors only enqueue, so posting under the lock cannot block for long.
            entry.executor->post([cancelled = entry.cancelled, action = entry.action] {
                // Checked again because cancel may come between the posting and the run.
                if (!cancelled->load()) (*action)();
            });
        }
    }
};

SystemClock& SystemClock::shared() {
    static SystemClock clock;
    return clock;
}

SystemClock::SystemClock() : state_(std::make_shared<State>()) {
    state_->worker = std::thread([state = state_] { state->run(); });
}

SystemClock::~SystemClock() {
    {
        std::lock_guard lock(state_->mutex);
        // Set under the lock, so the worker cannot miss it between testing the flag and starting
        // to wait. Entries still pending are never posted.
        state_->stopping = true;
    }
    state_->wake.notify_one();
    state_->worker.join();
}

Clock::TimePoint SystemClock::now() const { return std::chrono::system_clock::now(); }

std::unique_ptr<Timer> SystemClock::schedule(Duration delay, bool repeats, Executor& executor, Task action) {
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(state_->mutex);
        state_->due.emplace(std::chrono::steady_clock::now() + delay,
                            Entry{cancelled, delay, repeats, &executor, std::make_shared<Task>(std::move(action))});
    }
    state_->wake.notify_one();
    return std::make_unique<CancellableTimer>(cancelled);
}

} // namespace tarvish
