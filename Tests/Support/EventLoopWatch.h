#pragma once

#include <QTimer>

#include <chrono>
#include <string>

namespace tarvish::testing {

// Measures, while it lives, the longest time the GUI thread's event loop goes without processing events:
// a fine timer on the GUI thread notes how long each of its ticks came after the one before. Whatever
// holds the thread up (a call that waits for another process, work done inside a click) shows as one long
// gap. Unless asked only to measure, the destructor fails the running test when the longest gap is over
// `limit`.
// The slow doubles of the tests answer after 2 s, so a wait on any of them is a gap of seconds; the limit
// sits well below that and well above what a loaded machine's scheduling adds to a gap (160 ms seen
// while the suite ran beside builds), so that the watch fails on a wait and never on noise.
class EventLoopWatch final {
public:
    static constexpr std::chrono::milliseconds limit{750};

    enum class Judging { failOverLimit, measureOnly };

    // Watches from now on; the GUI thread's application must exist. `what` names the stretch in a failure.
    explicit EventLoopWatch(std::string what = {}, Judging judging = Judging::failOverLimit);
    ~EventLoopWatch();
    EventLoopWatch(const EventLoopWatch&) = delete;
    EventLoopWatch& operator=(const EventLoopWatch&) = delete;

    // The longest gap so far, the gap still open included.
    std::chrono::milliseconds longestStall() const;
    // Forgets what was measured so far, for a stretch that should be judged on its own.
    void restart();

private:
    using Moment = std::chrono::steady_clock::time_point;
    void ticked();

    std::string what_;
    Judging judging_;
    QTimer ticker_;
    Moment last_;
    std::chrono::steady_clock::duration longest_{};
};

} // namespace tarvish::testing
