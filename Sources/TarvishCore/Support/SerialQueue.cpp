/*
 * Hands tasks from any thread to one worker through a deque guarded by mutex_; wake_ tells the
 * worker of a new task or of the stop.
 */
#include "TarvishCore/Support/SerialQueue.h"

#include <future>
#include <pthread.h>

namespace tarvish {

// worker_ is declared last, so the members that run uses exist before the thread starts.
SerialQueue::SerialQueue(std::string label) : label_(std::move(label)), worker_([this] { run(); }) {
    // Thread names are limited to 15 bytes; the label's tail is the distinctive part.
    std::string name = label_.size() > 15 ? label_.substr(label_.size() - 15) : label_;
    pthread_setname_np(worker_.native_handle(), name.c_str());
}

SerialQueue::~SerialQueue() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    worker_.join();
}

void SerialQueue::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

// Not to be called from a task of this queue, which would wait for itself.
void SerialQueue::sync(const Task& task) {
    std::promise<void> done;
    post([&] {
        try {
            task();
            done.set_value();
        } catch (...) {
            done.set_exception(std::current_exception());
        }
    });
    done.get_future().get();
}

void SerialQueue::run() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            // Checked instead of stopping_, so the tasks left at destruction still run.
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        // Runs without the lock, so a task may itself post.
        task();
    }
}

} // namespace tarvish
