/*
 * Matches incoming key events against a queue of those this process announced, in the order they
 * were announced. expect() appends at the back and isOwn() looks at the front, both under one
 * mutex.
 */
#include "TarvishCore/Platform/Linux/SyntheticKeys.h"

#include <chrono>
#include <deque>
#include <mutex>

namespace tarvish::SyntheticKeys {

namespace {

constexpr auto lapse = std::chrono::seconds(2);

struct Expected {
    int keyCode;
    bool pressed;
    std::chrono::steady_clock::time_point sent;
};

std::mutex mutex;
std::deque<Expected> expected;

} // namespace

void expect(int keyCode, bool pressed) {
    std::lock_guard lock(mutex);
    expected.push_back({keyCode, pressed, std::chrono::steady_clock::now()});
}

bool isOwn(int keyCode, bool pressed) {
    std::lock_guard lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    while (!expected.empty() && now - expected.front().sent > lapse) expected.pop_front();
    // A mismatch removes nothing: a user's key that arrives in between leaves the expectation
    // waiting for its own event.
    if (expected.empty() || expected.front().keyCode != keyCode || expected.front().pressed != pressed) return false;
    expected.pop_front();
    return true;
}

} // namespace tarvish::SyntheticKeys
