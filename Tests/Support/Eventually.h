#pragma once

#include <chrono>
#include <thread>

namespace tarvish::testing {

// Whether `condition` holds within `limit`, tested every 5 ms: for what other threads do after a test
// has set it off.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    for (auto deadline = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < deadline;) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

} // namespace tarvish::testing
