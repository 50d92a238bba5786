#pragma once

#include <chrono>
#include <cmath>
#include <future>

// Waiting for a background task for at most a given time.
namespace tarvish::Race {

// The task's result, or an empty result when `seconds` pass first or the task failed. The task is
// neither cancelled nor touched: a task that misses the limit keeps running and serves later waiters.
// A negative or NaN limit does not wait; an infinite one waits for the result.
template <typename Result>
Result value(const std::shared_future<Result>& task, double seconds) {
    if (!task.valid()) return Result{};
    if (std::isinf(seconds) && seconds > 0) {
        task.wait();
    } else {
        const double limit = std::isnan(seconds) || seconds < 0 ? 0 : seconds;
        // A year is as good as forever here and keeps the conversion to nanoseconds in range.
        const auto wait = std::chrono::duration<double>(std::min(limit, 365.0 * 24 * 3600));
        if (task.wait_for(std::chrono::duration_cast<std::chrono::nanoseconds>(wait)) != std::future_status::ready)
            return Result{};
    }
    try {
        return task.get();
    } catch (...) {
        return Result{};
    }
}

} // namespace tarvish::Race
