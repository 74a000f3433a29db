/*
 * Follows sound from frames to web views to site nodes. The first part drives the per-view state
 * directly and checks which reports count as a start or a stop; the second binds views to nodes in
 * the service and watches both its answers and the notifications it posts. The steps build on each
 * other, since later checks rely on which views are still playing.
 */
#include <gtest/gtest.h>

#include <vector>

#include "Platform/Notification.h"
#include "Platform/NotificationCenter.h"
#include "Services/AudioPlaybackService.h"

using namespace ombrel;

namespace {

/// Records the site nodes announced as changed.
struct Announcements {
    // The handler writes through this pointer, so the object must stay where it was built while it
    // observes.
    Announcements() {
        token = platform::NotificationCenter::defaultCenter().addObserver(
            AudioPlaybackService::siteNodePlayingChangedNotification,
            [this](const platform::Notification& note) { notes.push_back(note); });
    }
    bool about(const Uuid& id) const {
        for (const auto& note : notes)
            if (AudioPlaybackService::notificationAffects(note, id)) return true;
        return false;
    }
    // Declared before the token, so the token is destroyed first and the list is still there at
    // that moment.
    std::vector<platform::Notification> notes;
    platform::ObserverToken token;
};

}  // namespace

TEST(AudioPlaybackService, FramesMakeAViewPlayAndViewsMakeTheirSiteNodePlay) {
    AudioObservationState state;
    const Uuid view = Uuid::random();
    using T = AudioObservationState::Transition;
    EXPECT_EQ(state.apply(view, "main", false), T::unchanged) << "never counted";
    EXPECT_EQ(state.apply(view, "a1", true), T::started);
    EXPECT_EQ(state.apply(view, "a2", true), T::unchanged);
    EXPECT_EQ(state.apply(view, "a1", false), T::unchanged) << "the other frame still plays";
    EXPECT_EQ(state.apply(view, "a2", false), T::stopped);
    EXPECT_TRUE(state.playingFrames.empty());

    AudioPlaybackService audio;
    Announcements heard;
    const Uuid node = Uuid::random(), other = Uuid::random();
    const Uuid v1 = Uuid::random(), v2 = Uuid::random();
    audio.observeWebView(v1, node);
    audio.observeWebView(v2, node);
    audio.applyEngineReport(v1, true);
    EXPECT_TRUE(audio.isPlaying(node));
    EXPECT_TRUE(heard.about(node));
    audio.applyEngineReport(v2, true);
    audio.applyEngineReport(v1, false);
    EXPECT_TRUE(audio.isPlaying(node)) << "two bound views: plays until both stop";
    // Drops the announcements of the starts, so the next check can be met only by the stop.
    heard.notes.clear();
    audio.applyEngineReport(v2, false);
    EXPECT_FALSE(audio.isPlaying(node));
    EXPECT_TRUE(heard.about(node));
    EXPECT_FALSE(heard.about(other));

    // A playing view that moves to another node takes its sound along.
    audio.applyEngineReport(v1, true);
    // The other view has already stopped, so the old node has nothing left to keep it playing.
    audio.updateSiteNodeId(other, v1);
    EXPECT_TRUE(audio.isPlaying(other));
    EXPECT_FALSE(audio.isPlaying(node));
    // A new page or a closed view stops it.
    audio.clearFrames(v1);
    EXPECT_FALSE(audio.isPlaying(other));
    audio.applyEngineReport(v1, true);
    EXPECT_TRUE(audio.isPlaying(other));
    audio.stopObserving(v1);
    EXPECT_FALSE(audio.isPlaying(other));
    EXPECT_FALSE(audio.isWebViewPlaying(v1));
    audio.stopObserving(Uuid::random());  // unknown: nothing happens

    // The id is a number here where an identifier belongs; the answer must be a plain no.
    platform::Notification stray{AudioPlaybackService::siteNodePlayingChangedNotification, {}, {{"siteNodeId", 4}}};
    EXPECT_FALSE(AudioPlaybackService::notificationAffects(stray, node));
}
