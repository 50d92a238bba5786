#pragma once

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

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

// Work on threads of their own that the owner joins: like runInBackground, but destruction waits for
// every piece that is still running, so that none outlives what it uses.
class BackgroundThreads {
public:
    BackgroundThreads() = default;
    ~BackgroundThreads() {
        std::lock_guard guard(lock_);
        for (Running& running : threads_) running.thread.join();
    }
    BackgroundThreads(const BackgroundThreads&) = delete;
    BackgroundThreads& operator=(const BackgroundThreads&) = delete;

    template <typename Work>
    auto run(Work work) -> std::shared_future<std::invoke_result_t<Work>> {
        std::packaged_task<std::invoke_result_t<Work>()> task(std::move(work));
        auto result = task.get_future().share();
        auto finished = std::make_shared<std::atomic<bool>>(false);
        std::lock_guard guard(lock_);
        joinFinished();
        threads_.push_back({std::thread([task = std::move(task), finished]() mutable {
                                task();
                                task = {}; // what the work holds goes before the thread counts as finished
                                finished->store(true);
                            }),
                            finished});
        return result;
    }

private:
    struct Running {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    // Threads that have finished are joined as new ones start, so that they do not pile up.
    void joinFinished() {
        std::erase_if(threads_, [](Running& running) {
            if (!running.finished->load()) return false;
            running.thread.join();
            return true;
        });
    }

    std::mutex lock_;
    std::vector<Running> threads_;
};

} // namespace tarvish
