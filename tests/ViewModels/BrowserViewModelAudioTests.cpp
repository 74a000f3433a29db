// The engine's word that a web view plays sound reaches the audio service for the
// site node the view shows, and a view that goes away stops sounding.

#include "ProbeNavigationFixture.h"

#include "Services/AudioPlaybackService.h"
#include "ViewModels/Loading/PageLoader.h"

using namespace ombrel;
using test::ProbeNavigationTest;

namespace {

class ViewModelAudio : public ProbeNavigationTest {
protected:
    void SetUp() override {
        AudioPlaybackService::setSharedForTesting(&audio);
        ProbeNavigationTest::SetUp();
    }
    void TearDown() override {
        ProbeNavigationTest::TearDown();
        AudioPlaybackService::setSharedForTesting(nullptr);
    }
    AudioPlaybackService audio;
};

}  // namespace

TEST_F(ViewModelAudio, AViewPlayingSoundMakesItsSiteNodePlayUntilItStopsOrGoes) {
    SiteNode n = node("https://radio.example.com/live");
    addTopic("Listening", {n});
    auto view = makeView("https://radio.example.com/live");
    pool->associateWebViewWithSiteNode(*view, n.id, url("https://radio.example.com/live"));
    viewModel->loader().setupURLObservation(view);

    view->setPlayingAudio(true);
    EXPECT_TRUE(audio.isPlaying(n.id));
    EXPECT_TRUE(audio.isWebViewPlaying(*pool->getWebViewId(*view)));
    view->setPlayingAudio(false);
    EXPECT_FALSE(audio.isPlaying(n.id));

    // The view moves on to another site node while it sounds: the sound goes with it.
    SiteNode other = node("https://podcast.example.org/episode");
    addTopic("Podcasts", {other});
    view->setPlayingAudio(true);
    ASSERT_TRUE(audio.isPlaying(n.id));
    pool->associateWebViewWithSiteNode(*view, other.id, url("https://podcast.example.org/episode"));
    view->setUrl(url("https://podcast.example.org/episode"));
    EXPECT_TRUE(audio.isPlaying(other.id));
    EXPECT_FALSE(audio.isPlaying(n.id));

    pool->destroyWebView(*pool->getWebViewId(*view));
    EXPECT_FALSE(audio.isPlaying(other.id)) << "a closed view no longer sounds";
}

// A sounding web view bound to a page of another site node (a page moved, a probe
// filed elsewhere) takes its speaker mark along, without waiting for the engine to
// report again.
TEST_F(ViewModelAudio, BindingASoundingViewToAnotherSiteNodeMovesItsSpeakerMark) {
    SiteNode first = node("https://radio.example.com/live");
    SiteNode second = node("https://podcast.example.org/episode");
    addTopic("Listening", {first, second});
    auto view = makeView("https://radio.example.com/live");
    const Uuid id = *pool->getWebViewId(*view);
    audio.observeWebView(id, first.id);
    audio.applyScriptReport(id, "main", true);
    ASSERT_TRUE(audio.isPlaying(first.id));

    viewModel->mindmap()->bindWebView(id, second.pages.front().id, second.id);
    EXPECT_TRUE(audio.isPlaying(second.id));
    EXPECT_FALSE(audio.isPlaying(first.id)) << "the site node it left no longer sounds";
}
