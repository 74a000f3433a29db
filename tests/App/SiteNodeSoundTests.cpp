/*
 * Checks that the sound helpers report which site nodes are playing and tell observers of changes.
 * Engine reports name a web view, so the view is first tied to a node; a report then alters the
 * playing set and calls the observer.
 */
#include "App/SiteNodeSound.h"

#include "Services/AudioPlaybackService.h"

#include <gtest/gtest.h>

namespace ombrel {
namespace {

/// The program's audio playback service swapped for one of the test's own.
struct SiteNodeSoundTest : ::testing::Test {
    // The member is already constructed when this body runs, and the destructor's body clears the
    // shared pointer before the member is destroyed, so the pointer does not outlive it.
    SiteNodeSoundTest() { AudioPlaybackService::setSharedForTesting(&audio); }
    ~SiteNodeSoundTest() override { AudioPlaybackService::setSharedForTesting(nullptr); }
    AudioPlaybackService audio;
};

TEST_F(SiteNodeSoundTest, FollowsTheSiteNodesThatStartAndStopPlaying) {
    const Uuid node = Uuid::random(), quiet = Uuid::random(), view = Uuid::random();
    audio.observeWebView(view, node);
    int changes = 0;
    auto token = app::site_node_sound::observe([&] { ++changes; });

    audio.applyEngineReport(view, true);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(app::site_node_sound::isPlaying(node));
    EXPECT_FALSE(app::site_node_sound::isPlaying(quiet));
    EXPECT_EQ(app::site_node_sound::playing(), std::set<Uuid>{node});

    audio.applyEngineReport(view, false);
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(app::site_node_sound::isPlaying(node));
    EXPECT_TRUE(app::site_node_sound::playing().empty());

    // Once the token goes, nothing is called any more.
    token.reset();
    // The service still takes the report; only the count shows that the observer is gone.
    audio.applyEngineReport(view, true);
    EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace ombrel
