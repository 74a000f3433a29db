// The display tests' own waiting: it must end when its condition holds even while the
// main loop never runs dry.

#include "Support/DisplayWait.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

TEST(DisplayWait, AWaitEndsWhenItsConditionHoldsWhileASourceIsAlwaysReady) {
    // What a slow display looks like while anything animates: a source of the drawing's
    // priority with work at every turn.
    GSource* alwaysReady = g_idle_source_new();
    g_source_set_priority(alwaysReady, GDK_PRIORITY_REDRAW);
    g_source_set_callback(alwaysReady, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr, nullptr);
    g_source_attach(alwaysReady, nullptr);

    bool fired = false;
    g_timeout_add(
        5,
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &fired);
    EXPECT_TRUE(waitUntil([&] { return fired; }));

    g_source_destroy(alwaysReady);
    g_source_unref(alwaysReady);
}

}  // namespace
}  // namespace ombrel::test
