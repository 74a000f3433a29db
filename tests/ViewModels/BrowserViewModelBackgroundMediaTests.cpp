#include "BrowserViewModelFixture.h"

#include "Services/AudioPlaybackService.h"
#include "ViewModels/Pins/PinKeeper.h"

#include <algorithm>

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

    std::size_t scriptsWith(const platform::WebViewPtr& view, const std::string& text) {
        const auto& scripts = fake(view)->evaluatedScripts;
        return static_cast<std::size_t>(std::count_if(scripts.begin(), scripts.end(), [&](const std::string& script) {
            return script.find(text) != std::string::npos;
        }));
    }
    std::size_t freezes(const platform::WebViewPtr& view) { return scriptsWith(view, "__ombrelFrozen = true"); }
    std::size_t unfreezes(const platform::WebViewPtr& view) { return scriptsWith(view, "__ombrelFrozen = false"); }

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

TEST_F(BrowserViewModelBackgroundMedia, OnlyUnprotectedPlayingBackgroundViewsAreSilencedAndOnlyOnce) {
    auto& vm = launch();
    const SiteNode shownNode = addSiteNode("Shown", {"https://shown.test/"});
    const SiteNode pinNode = addSiteNode("Pins", {"https://pins.test/", "https://pins.test/song"});
    // On screen, the page of its site node.
    auto shown = engine->makeWebView({});
    graph().bindWebView(registry->registerWebView(shown), shownNode.pages[0].id, shownNode.id);
    fake(shown)->finishLoad(*Url::parse("https://shown.test/"));
    registry->setWebViewActive(*shown, WebViewRegistry::DisplacedWebViewDisposition::keep);
    audio.applyEngineReport(*registry->getWebViewId(*shown), true);
    // A site node's current page, playing in the background: it keeps playing.
    auto current = engine->makeWebView({});
    graph().bindWebView(registry->registerWebView(current), pinNode.pages[0].id, pinNode.id);
    fake(current)->finishLoad(*Url::parse("https://pins.test/"));
    audio.applyEngineReport(*registry->getWebViewId(*current), true);
    // Left behind and playing; left behind and quiet.
    auto orphan = backgroundView("https://pins.test/song", true);
    auto quiet = backgroundView("https://quiet.test/", false);

    vm.updateWebViewFreezeStates();
    EXPECT_EQ(freezes(orphan), 1u);
    EXPECT_TRUE(fake(orphan)->isMuted()) << "what no script pauses stays silent too";
    for (const auto& kept : {shown, current, quiet}) {
        EXPECT_EQ(freezes(kept), 0u);
        EXPECT_FALSE(fake(kept)->isMuted());
    }
    EXPECT_EQ(vm.frozenWebViewIds(), std::set<Uuid>{*registry->getWebViewId(*orphan)});
    vm.updateWebViewFreezeStates();
    EXPECT_EQ(freezes(orphan), 1u) << "a pass that changes nothing runs no script";

    // The page it shows is pinned and bound to it: protected, it plays again.
    graph().bindWebView(*registry->getWebViewId(*orphan), pinNode.pages[1].id, pinNode.id);
    vm.pins().togglePagePinned(pinNode.id, pinNode.pages[1].id);
    EXPECT_EQ(unfreezes(orphan), 1u);
    EXPECT_FALSE(fake(orphan)->isMuted());
    EXPECT_TRUE(vm.frozenWebViewIds().empty());
}

TEST_F(BrowserViewModelBackgroundMedia, AViewShownAgainPlaysAgainAndAViewMutedBeforeStaysMuted) {
    auto& vm = launch();
    auto first = backgroundView("https://first.test/", true);
    auto second = backgroundView("https://second.test/", true);
    fake(second)->setMuted(true);  // the user muted it
    auto onScreen = engine->makeWebView({});
    registry->registerWebView(onScreen);
    registry->setWebViewActive(*onScreen, WebViewRegistry::DisplacedWebViewDisposition::keep);
    scheduler.runUntilIdle();
    EXPECT_EQ(freezes(first), 1u) << "silenced as the view on screen changed";
    EXPECT_EQ(freezes(second), 1u);

    // Each comes on screen in turn.
    registry->setWebViewActive(*first, WebViewRegistry::DisplacedWebViewDisposition::keep);
    scheduler.runUntilIdle();
    EXPECT_EQ(unfreezes(first), 1u);
    EXPECT_FALSE(fake(first)->isMuted());
    registry->setWebViewActive(*second, WebViewRegistry::DisplacedWebViewDisposition::keep);
    scheduler.runUntilIdle();
    EXPECT_EQ(unfreezes(second), 1u);
    EXPECT_TRUE(fake(second)->isMuted()) << "the freeze unmutes only what it muted";
    vm.updateWebViewFreezeStates();
    EXPECT_EQ(unfreezes(second), 1u) << "staying on screen runs nothing more";
    // The first, in the background again and still playing, is silenced again.
    EXPECT_EQ(freezes(first), 2u);
}
