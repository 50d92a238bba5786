#include "Support/ManualExecutor.h"
#include "TarvishCore/Support/Lifetime.h"
#include "TarvishCore/Support/SerialQueue.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

using namespace tarvish;

// A guarded callback kept elsewhere (a service's handler, a timer) runs while its owner lives and
// does nothing once the owner has ended its lifetime or is destroyed, copies and tokens included.
TEST(Lifetime, GuardedCallbacksStopWhenTheOwnerEnds) {
    for (const bool endFirst : {true, false}) {
        SCOPED_TRACE(endFirst ? "ended in the destructor's body" : "destroyed as a member");
        auto owner = std::make_unique<Lifetime>();
        int calls = 0;
        std::function<void(int)> handler = owner->guard([&calls](int step) { calls += step; });
        const auto copy = handler;
        const auto token = owner->token();
        handler(1);
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(token.alive());

        if (endFirst) owner->end();
        else owner.reset();
        handler(1);
        copy(1);
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(token.alive());
    }
}

// An answer computed on a worker and posted back to the owner's thread is shown there while the owner
// lives and dropped when it went away meanwhile; the guarded callback itself crossed both threads.
TEST(Lifetime, AnswersPostedBackFromAnotherThreadReachOnlyALivingOwner) {
    for (const bool ownerGone : {false, true}) {
        SCOPED_TRACE(ownerGone ? "owner gone" : "owner alive");
        tarvish::testing::ManualExecutor ownerThread;
        std::optional<int> shown;
        auto owner = std::make_unique<Lifetime>();
        {
            SerialQueue worker("corvane.test.lifetime");
            worker.post([&ownerThread, answered = owner->guard([&shown](int answer) { shown = answer; })] {
                ownerThread.post([answered]() mutable { answered(42); });
            });
        }
        if (ownerGone) owner.reset();
        EXPECT_EQ(ownerThread.runUntilIdle(), 1u);
        EXPECT_EQ(shown, ownerGone ? std::nullopt : std::optional(42));
    }
}
