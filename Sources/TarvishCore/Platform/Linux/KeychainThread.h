#pragma once

#include "TarvishCore/Platform/Keychain.h"
#include "TarvishCore/Support/SerialQueue.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace tarvish::KeychainThread {

// The one thread that calls libsecret (and the GLib D-Bus connection it keeps), for the whole process.
SerialQueue& queue();
bool isCurrent();

// Runs `call` on the keychain thread, under the asker's keychain stop, and waits for it; an exception
// it throws is rethrown here. A call still waiting behind others when the asker's stop is requested
// never runs, and `stopped` gives its answer (a stopped call's failure) at once.
template <typename Result>
Result run(std::function<Result()> call, std::function<Result()> stopped) {
    if (isCurrent()) return call();
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool started = false, done = false, abandoned = false;
        std::optional<Result> result;
        std::exception_ptr failure;
    };
    auto state = std::make_shared<State>();
    const std::stop_token stop = Keychain::StopScope::current();
    queue().post([state, call = std::move(call), stop] {
        {
            std::lock_guard lock(state->mutex);
            if (state->abandoned) return;
            state->started = true;
        }
        Keychain::StopScope scope(stop);
        std::optional<Result> result;
        std::exception_ptr failure;
        try {
            result.emplace(call());
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(state->mutex);
        state->result = std::move(result);
        state->failure = failure;
        state->done = true;
        state->changed.notify_all();
    });
    // Registered before the wait takes the lock: a stop requested already runs it at once.
    std::stop_callback wake(stop, [state] {
        std::lock_guard lock(state->mutex);
        state->changed.notify_all();
    });
    std::unique_lock lock(state->mutex);
    state->changed.wait(lock, [&] { return state->done || (stop.stop_requested() && !state->started); });
    if (!state->done) {
        state->abandoned = true;
        lock.unlock();
        return stopped();
    }
    if (state->failure) std::rethrow_exception(state->failure);
    return std::move(*state->result);
}

} // namespace tarvish::KeychainThread
