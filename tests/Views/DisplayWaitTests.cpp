// The display tests' own waiting: it must end when its condition holds even while the
// main loop never runs dry.

#include "Support/DisplayWait.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

TEST(DisplayWait, AWaitEndsWhenItsConditionHoldsWhileASourceIsAlwaysReady) {
    FrameAlwaysDue frames;

    bool fired = false;
    g_timeout_add(
        5,
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &fired);
    EXPECT_TRUE(waitUntil([&] { return fired; }));
}

}  // namespace
}  // namespace ombrel::test
