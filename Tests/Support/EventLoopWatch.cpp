/*
 * Judges a stretch of a test by the gaps between ticks of a timer on the event loop. Each tick
 * folds the time since the last one into the maximum, and the destructor compares that maximum
 * with the limit.
 */
#include "Support/EventLoopWatch.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tarvish::testing {

namespace {

// Fine enough to see a stall of a few milliseconds, coarse enough to cost nothing.
constexpr std::chrono::milliseconds tickInterval{2};

} // namespace

EventLoopWatch::EventLoopWatch(std::string what, Judging judging)
    : what_(std::move(what)), judging_(judging), last_(std::chrono::steady_clock::now()) {
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(tickInterval);
    QObject::connect(&ticker_, &QTimer::timeout, &ticker_, [this] { ticked(); });
    ticker_.start();
}

EventLoopWatch::~EventLoopWatch() {
    if (judging_ == Judging::measureOnly) return;
    const auto longest = longestStall();
    EXPECT_LE(longest.count(), limit.count()) << "the GUI event loop stalled for " << longest.count() << " ms" << (what_.empty() ? "" : " while ")
                                              << what_;
}

std::chrono::milliseconds EventLoopWatch::longestStall() const {
    // While the loop is held up no tick can record the gap, so it is added here: with a longest
    // gap of 30 ms and the last tick 900 ms ago, the result is 900 ms.
    const auto open = std::chrono::steady_clock::now() - last_;
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::max(longest_, open));
}

void EventLoopWatch::restart() {
    last_ = std::chrono::steady_clock::now();
    longest_ = {};
}

void EventLoopWatch::ticked() {
    const Moment now = std::chrono::steady_clock::now();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
}

} // namespace tarvish::testing
