#pragma once

#include <atomic>

namespace tarvish {

// Settles, once, the race between a task about to run on another thread and the one who asked for it
// giving up: whichever comes first wins. An abandoned task never runs; one that has started is seen
// through, so that the asker never reports as not done what still happens.
class StartGate {
public:
    // On the task's thread, before it does anything: false when the asker has given up.
    bool start() {
        State expected = State::waiting;
        return state_.compare_exchange_strong(expected, State::started);
    }
    // On the asker's side: false when the task has started, and its answer is to be waited for.
    bool abandon() {
        State expected = State::waiting;
        return state_.compare_exchange_strong(expected, State::abandoned) || expected == State::abandoned;
    }

private:
    enum class State { waiting, started, abandoned };
    std::atomic<State> state_{State::waiting};
};

} // namespace tarvish
