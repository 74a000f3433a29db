#include "Platform/LifetimeGuard.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using ombrel::platform::LifetimeGuard;

TEST(LifetimeGuardTest, GuardedCallsRunOnlyWhileTheOwnerLives) {
    int calls = 0;
    std::function<void(int)> later;
    LifetimeGuard::Token token;
    {
        LifetimeGuard guard;
        later = guard.guard([&calls](int step) { calls += step; });
        token = guard;
        later(2);
        EXPECT_EQ(calls, 2);
        EXPECT_FALSE(token.expired());
        EXPECT_TRUE(guard.isAlive());
    }
    later(5);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(token.expired());
}

namespace {

/// Runs a callback when it goes, as a timer or a widget torn down with its owner may.
struct CallsWhenDestroyed {
    std::function<void()> call;
    ~CallsWhenDestroyed() {
        if (call) call();
    }
};

/// An owner that marks itself gone first thing in its destructor.
struct Owner {
    std::optional<CallsWhenDestroyed> member;
    LifetimeGuard alive;
    ~Owner() { alive.reset(); }
};

}  // namespace

TEST(LifetimeGuardTest, ResetEndsGuardedCallsBeforeTheRestOfTheTeardown) {
    int calls = 0;
    {
        Owner owner;
        owner.member.emplace();
        owner.member->call = owner.alive.guard([&calls] { ++calls; });
        owner.member->call();
        EXPECT_EQ(calls, 1);
    }
    // The member outlives the guard's reset but not the member's own destruction.
    EXPECT_EQ(calls, 1);

    LifetimeGuard guard;
    const LifetimeGuard::Token token = guard.token();
    guard.reset();
    EXPECT_TRUE(token.expired());
    EXPECT_FALSE(guard.isAlive());
}
