/*
 * Keeps posted tasks in a locked queue and runs them, oldest first, on whichever thread calls
 * runUntilIdle or runUntil.
 */
#include "Support/ManualExecutor.h"

#include <algorithm>

namespace tarvish::testing {

void ManualExecutor::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    posted_.notify_all();
}

size_t ManualExecutor::runUntilIdle() {
    size_t ran = 0;
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) return ran;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs without the lock, so the task can post further tasks; those are run by this same
        // loop.
        task();
        ++ran;
    }
}

bool ManualExecutor::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        runUntilIdle();
        if (done()) return true;
        std::unique_lock lock(mutex_);
        // Short waits, so that a condition that turns true without a task is seen too.
        auto until = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
        // The predicate is checked before waiting, so a task posted since runUntilIdle returned is
        // not missed.
        posted_.wait_until(lock, until, [this] { return !tasks_.empty(); });
        if (std::chrono::steady_clock::now() >= deadline && tasks_.empty()) {
            // `done` is the caller's code and may call pending or post, which take this mutex. It
            // gets one last check, so a condition met right at the deadline still counts.
            lock.unlock();
            return done();
        }
    }
}

size_t ManualExecutor::pending() const {
    std::lock_guard lock(mutex_);
    return tasks_.size();
}

} // namespace tarvish::testing
