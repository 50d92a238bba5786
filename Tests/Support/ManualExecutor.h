#pragma once

#include "TarvishCore/Support/Executor.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace tarvish::testing {

// Holds posted tasks until the test runs them, so that asynchronous code runs step by step.
class ManualExecutor final : public MainThreadExecutor {
public:
    void post(Task task) override;
    // Runs tasks, including those they post, until none is left; returns how many ran.
    size_t runUntilIdle();
    size_t pending() const;
    // Runs tasks as other threads post them until `done` holds or `timeout` has passed; returns
    // whether `done` holds. For tests against real services that answer on threads of their own.
    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<Task> tasks_;
};

} // namespace tarvish::testing
