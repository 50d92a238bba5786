#pragma once

#include "TarvishCore/Support/Executor.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace tarvish {

// A labelled queue that runs its tasks one at a time, in submission order, on its own thread.
// Destruction runs the tasks already submitted, then stops the thread.
class SerialQueue final : public Executor {
public:
    explicit SerialQueue(std::string label);
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void post(Task task) override;
    // Runs the task on the queue and waits for it (and for everything submitted before it);
    // an exception of the task is rethrown here.
    void sync(const Task& task);
    const std::string& label() const { return label_; }

private:
    void run();

    std::string label_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    std::thread worker_;
};

} // namespace tarvish
