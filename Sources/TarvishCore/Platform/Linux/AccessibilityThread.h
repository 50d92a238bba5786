#pragma once

#include <glib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace tarvish {

// The one thread of the process that calls libatspi. It runs a GLib main context of its own, to which
// every connection libatspi makes is attached (the accessibility bus and the direct connections to
// applications), so that its replies and events are dispatched here and never on the GUI thread, whose
// event loop iterates GLib's default context. Every other thread asks it questions.
class AccessibilityThread {
public:
    // Started on first use; lives until the process exits, as a question may still run while it ends.
    static AccessibilityThread& shared();

    // Runs `question` on the thread and returns its answer. A question that has not started within
    // `bound` (the thread is busy with an application that does not answer) is abandoned, never runs,
    // and reads as nothing; one that has started is waited for, as its requests are bounded themselves:
    // what it does either happens and is answered, or never happens. On the thread itself it runs at
    // once.
    template <typename Answer>
    std::optional<Answer> ask(std::function<Answer()> question, std::chrono::milliseconds bound);
    // Runs `task` on the thread, without waiting for it.
    void post(std::function<void()> task);

    bool isCurrent() const { return std::this_thread::get_id() == id_; }
    GMainContext* context() const { return context_; }

private:
    AccessibilityThread();

    struct Question {
        enum class State { waiting, running, answered, abandoned };
        std::mutex mutex;
        std::condition_variable changed;
        State state = State::waiting;
    };
    // Runs `body` on the thread unless `question` is abandoned first; false when it did not run.
    bool run(const std::shared_ptr<Question>& question, std::function<void()> body, std::chrono::milliseconds bound);

    GMainContext* context_;
    std::thread::id id_;
};

template <typename Answer>
std::optional<Answer> AccessibilityThread::ask(std::function<Answer()> question, std::chrono::milliseconds bound) {
    if (isCurrent()) return question();
    auto answer = std::make_shared<std::optional<Answer>>();
    auto state = std::make_shared<Question>();
    if (!run(state, [answer, question = std::move(question)] { *answer = question(); }, bound)) return std::nullopt;
    return std::move(*answer);
}

} // namespace tarvish
