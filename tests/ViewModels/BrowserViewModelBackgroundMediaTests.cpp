// Background media through the view model: a pin change and a change of the web view
// on screen re-run the silencing of background views. Its own rules are tested in
// ViewModels/WebViews/LiveWebViewsTests.cpp.

#include "BrowserViewModelFixture.h"

#include "Services/AudioPlaybackService.h"
#include "ViewModels/Pins/PinKeeper.h"

using namespace ombrel;
using test::BrowserViewModelTest;
using test::FakeWebView;

namespace {

class BrowserViewModelBackgroundMedia : public BrowserViewModelTest {
protected:
    void SetUp() override {
        BrowserViewModelTest::SetUp();
        AudioPlaybackService::setSharedForTesting(&audio);
    }
    void TearDown() override {
        BrowserViewModelTest::TearDown();
        AudioPlaybackService::setSharedForTesting(nullptr);
    }

    FakeWebView* fake(const platform::WebViewPtr& view) { return static_cast<FakeWebView*>(view.get()); }

    /// How often the view was silenced, and let play again.
    std::size_t freezes(const platform::WebViewPtr& view) { return fake(view)->scriptsContaining("Frozen = true"); }
    std::size_t unfreezes(const platform::WebViewPtr& view) { return fake(view)->scriptsContaining("Frozen = false"); }

    /// A web view of the pool showing `url`, bound to nothing, playing when asked.
    platform::WebViewPtr backgroundView(const std::string& url, bool playing) {
        auto view = engine->makeWebView({});
        const Uuid id = registry->registerWebView(view);
        fake(view)->finishLoad(*Url::parse(url));
        if (playing) audio.applyEngineReport(id, true);
        return view;
    }

    AudioPlaybackService audio;
};

}  // namespace

TEST_F(BrowserViewModelBackgroundMedia, AViewOnScreenOrPinnedPlaysAndOneLeftBehindIsSilenced) {
    auto& vm = launch();
    const SiteNode pinNode = addSiteNode("Pins", {"https://pins.test/", "https://pins.test/song"});
    auto orphan = backgroundView("https://pins.test/song", true);
    auto onScreen = engine->makeWebView({});
    registry->registerWebView(onScreen);
    registry->setWebViewActive(*onScreen, WebViewRegistry::DisplacedWebViewDisposition::keep);
    scheduler.runUntilIdle();
    EXPECT_EQ(freezes(orphan), 1u) << "silenced as the view on screen changed";
    EXPECT_TRUE(fake(orphan)->isMuted());
    EXPECT_EQ(vm.liveWebViews().frozenWebViewIds(), std::set<Uuid>{*registry->getWebViewId(*orphan)});

    // The page it shows is pinned and bound to it: protected, it plays again.
    graph().bindWebView(*registry->getWebViewId(*orphan), pinNode.pages[1].id, pinNode.id);
    vm.pins().togglePagePinned(pinNode.id, pinNode.pages[1].id);
    EXPECT_EQ(unfreezes(orphan), 1u);
    EXPECT_FALSE(fake(orphan)->isMuted());
    EXPECT_TRUE(vm.liveWebViews().frozenWebViewIds().empty());
}
