#pragma once

#include <functional>
#include <future>
#include <thread>
#include <type_traits>

namespace tarvish {

// Runs `work` on a thread of its own and returns its result, or its exception, as a future that any
// number of waiters may share. Unlike std::async, dropping the future never waits for the work.
template <typename Work>
auto runInBackground(Work work) -> std::shared_future<std::invoke_result_t<Work>> {
    std::packaged_task<std::invoke_result_t<Work>()> task(std::move(work));
    auto result = task.get_future().share();
    std::thread(std::move(task)).detach();
    return result;
}

} // namespace tarvish
