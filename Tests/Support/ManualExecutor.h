#pragma once

#include "TarvishCore/Support/Executor.h"

#include <deque>
#include <mutex>

namespace tarvish::testing {

// Holds posted tasks until the test runs them, so that asynchronous code runs step by step.
class ManualExecutor final : public MainThreadExecutor {
public:
    void post(Task task) override;
    // Runs tasks, including those they post, until none is left; returns how many ran.
    size_t runUntilIdle();
    size_t pending() const;

private:
    mutable std::mutex mutex_;
    std::deque<Task> tasks_;
};

} // namespace tarvish::testing
