// The accessibility thread's questions: one that has not started within its bound never runs, one that
// has started is waited for, and one asked on the thread itself runs at once.
#include "TarvishCore/Platform/Linux/AccessibilityThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace tarvish {
namespace {

using namespace std::chrono_literals;

AccessibilityThread& thread() { return AccessibilityThread::shared(); }

// Holds the thread until released, as an application that does not answer would.
struct HeldThread {
    std::promise<void> release;
    HeldThread() {
        thread().post([wait = release.get_future().share()] { wait.wait(); });
    }
    ~HeldThread() { release.set_value(); }
};

TEST(AccessibilityThread, AQuestionNotStartedWithinItsBoundIsAbandonedAndNeverRuns) {
    auto ran = std::make_shared<std::atomic<bool>>(false);
    {
        HeldThread held;
        const auto answer = thread().ask<bool>([ran] { return ran->exchange(true), true; }, 50ms);
        EXPECT_FALSE(answer);
    }
    // Questions run in the order asked: once a later one is answered, the abandoned one had its turn.
    EXPECT_EQ(thread().ask<int>([] { return 7; }, 5s), 7);
    EXPECT_FALSE(*ran) << "a write either lands and counts, or never happens";
}

TEST(AccessibilityThread, AQuestionThatStartedIsWaitedForPastItsBound) {
    const auto started = std::chrono::steady_clock::now();
    const auto answer = thread().ask<int>([] {
        std::this_thread::sleep_for(200ms);
        return 42;
    }, 50ms);
    EXPECT_EQ(answer, 42);
    EXPECT_GE(std::chrono::steady_clock::now() - started, 200ms);
}

TEST(AccessibilityThread, AQuestionAskedOnTheThreadRunsAtOnce) {
    const auto answer = thread().ask<int>([] {
        EXPECT_TRUE(thread().isCurrent());
        return thread().ask<int>([] { return 5; }, 0ms).value_or(-1);
    }, 5s);
    EXPECT_EQ(answer, 5);
    EXPECT_FALSE(thread().isCurrent());
}

} // namespace
} // namespace tarvish
