// Roaming the web view on screen to a cold pin, and keeping the visible page of a site
// node (and the web view it had) before another page is folded into it.

#include "BrowserViewModelFixture.h"
#include "ViewModels/Pins/PinKeeper.h"

using namespace ombrel;
using test::BrowserViewModelTest;
using test::FakeWebView;

namespace {

class BrowserViewModelRoaming : public BrowserViewModelTest {
protected:
    FakeWebView* fake(const platform::WebViewPtr& view) { return static_cast<FakeWebView*>(view.get()); }

    Page pageOf(const Uuid& siteNodeId, std::size_t index) { return graph().findSiteNode(siteNodeId)->pages[index]; }

    void show(const platform::WebViewPtr& view, const SiteNode& node) {
        registry->setWebViewActive(*view, WebViewRegistry::DisplacedWebViewDisposition::keep);
        registry->setSourceSiteNode(*view, node.id);
        viewModel->currentSiteNode = *viewModel->findSiteNodeById(node.id);
    }

    std::size_t madeViews() const { return engine->made.size(); }
};

}  // namespace

TEST_F(BrowserViewModelRoaming, TheVisiblePageIsKeptAsAPinBeforeAnotherPageIsFoldedIn) {
    auto& vm = launch();
    struct Case {
        const char* name;
        std::optional<std::string> viewShows;  ///< the visible page's web view (none: it has none)
        bool visiblePinnedBefore;
        std::string incoming;
        bool visiblePinned;                  ///< the visible page afterwards
        std::optional<std::string> frozenOn;  ///< the page the web view ends bound to
        bool displacedLine;                  ///< the "pinned displaced page" line
    };
    const std::vector<Case> cases = {
        {"no web view: the visible page is pinned", std::nullopt, false, "https://fold.test/new", true, std::nullopt, true},
        {"the incoming page is the visible one: nothing is pinned", std::nullopt, false, "https://fold.test/a#top",
         false, std::nullopt, false},
        {"its web view shows it: that view stays its live pin", "https://fold.test/a", false, "https://fold.test/new",
         true, "https://fold.test/a", false},
        {"its web view roamed: kept as the pin of the page it shows", "https://fold.test/b", false,
         "https://fold.test/new", true, "https://fold.test/b", true},
        {"roamed, the incoming page is the visible one: only the view is kept", "https://fold.test/b", false,
         "https://fold.test/a", false, "https://fold.test/b", false},
        {"its web view already shows the incoming page: left alone", "https://fold.test/new", false,
         "https://fold.test/new", true, "https://fold.test/a", true},
        {"pinned already: left pinned", std::nullopt, true, "https://fold.test/new", true, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const SiteNode node = addSiteNode(c.name, {"https://fold.test/a", "https://fold.test/b"});
        if (c.visiblePinnedBefore) vm.pins().togglePagePinned(node.id, node.pages[0].id);
        const auto view = c.viewShows ? bindNewView(node, 0, *c.viewShows) : nullptr;
        const auto pagesBefore = vm.findSiteNodeById(node.id)->pages.size();
        test::LogCapture log;

        vm.pins().pinDisplacedVisiblePage(node.id, *Url::parse(c.incoming));

        EXPECT_EQ(pageOf(node.id, 0).isPinned(), c.visiblePinned);
        EXPECT_FALSE(pageOf(node.id, 0).deletedAt);
        EXPECT_EQ(vm.findSiteNodeById(node.id)->pages.size(), pagesBefore) << "no page is added or removed";
        EXPECT_EQ(log.count("Pinned displaced page"), c.displacedLine ? 2u : 0u);
        if (c.displacedLine) {
            EXPECT_TRUE(log.contains("Pinned displaced page " + shortId(node.pages[0].id) + " before fold into node " +
                                     node.id.toString()));
            EXPECT_TRUE(log.contains("Pinned displaced page 'Page https://fold.test/a' before fold into node"));
        }
        if (!c.frozenOn) continue;
        ASSERT_TRUE(registry->getWebViewId(*view)) << "the web view survives";
        const auto holder = vm.findSiteNodeById(node.id)->findPage(*Url::parse(*c.frozenOn));
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->boundWebViewId, registry->getWebViewId(*view));
        EXPECT_EQ(vm.pins().isLivePin(*holder), *c.viewShows != c.incoming);
    }
    // A site node that is gone: nothing happens.
    vm.pins().pinDisplacedVisiblePage(Uuid::random(), *Url::parse("https://fold.test/new"));
}

TEST_F(BrowserViewModelRoaming, AColdPinLoadsInTheWebViewOnScreenWithoutANewOne) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Roam", {"https://roam.test/a", "https://roam.test/cold"});
    vm.pins().togglePagePinned(node.id, node.pages[1].id);
    const Page cold = pageOf(node.id, 1);
    ASSERT_FALSE(vm.pins().isLivePin(cold));

    // Nothing on screen: the caller opens it the ordinary way.
    EXPECT_FALSE(vm.pins().roamActiveWebViewToColdPin(cold, node.id));

    const auto onScreen = bindNewView(node, 0, "https://roam.test/a");
    show(onScreen, node);
    const auto anchorId = registry->getWebViewId(*onScreen);
    const auto views = madeViews();
    const int rows = ledgerRows();
    ASSERT_TRUE(vm.pins().roamActiveWebViewToColdPin(cold, node.id));
    EXPECT_EQ(fake(onScreen)->loadedUrls.back(), "https://roam.test/cold");
    EXPECT_EQ(madeViews(), views) << "no second web view";
    EXPECT_EQ(registry->getActiveWebView(), onScreen);
    EXPECT_EQ(vm.activeLiveURL.get()->absoluteString(), "https://roam.test/cold");
    EXPECT_EQ(vm.activeLiveTitle.get(), std::optional<std::string>("Page https://roam.test/cold"));
    EXPECT_EQ(pageOf(node.id, 0).boundWebViewId, anchorId) << "it stays bound to its anchor";
    EXPECT_FALSE(pageOf(node.id, 1).boundWebViewId);
    EXPECT_EQ(ledgerRows(), rows + 1);
    EXPECT_EQ(currentLedgerPage(), cold.id);

    // Once there, the roamed view is the pin's own when it loses the screen.
    fake(onScreen)->finishLoad(*Url::parse("https://roam.test/cold"));
    const SiteNode other = addSiteNodeBeside(node, "https://roam.test/other");
    vm.pins().togglePagePinned(other.id, other.pages[0].id);
    const auto otherView = bindNewView(other, 0, "https://roam.test/other");
    vm.pins().activateLivePin(pageOf(other.id, 0));
    EXPECT_EQ(registry->getActiveWebView(), otherView);
    EXPECT_EQ(pageOf(node.id, 1).boundWebViewId, anchorId);
    EXPECT_TRUE(vm.pins().isLivePin(pageOf(node.id, 1)));
}

// The site header's way to the site's front page loads it in the web view on screen and
// records the step on the page the site node shows, so Back returns there.
TEST_F(BrowserViewModelRoaming, TheSitesFrontPageLoadsInTheWebViewOnScreenAndIsRecorded) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Site", {"https://site.test/deep/page"});
    const auto front = *Url::parse("https://site.test/");
    EXPECT_FALSE(vm.roamActiveWebViewToURL(front, node)) << "nothing on screen";

    const auto onScreen = bindNewView(node, 0, "https://site.test/deep/page");
    show(onScreen, node);
    const auto views = madeViews();
    const int rows = ledgerRows();
    ASSERT_TRUE(vm.roamActiveWebViewToURL(front, node));
    EXPECT_EQ(fake(onScreen)->loadedUrls.back(), "https://site.test/");
    EXPECT_EQ(madeViews(), views) << "no second web view";
    EXPECT_EQ(vm.activeLiveURL.get()->absoluteString(), "https://site.test/");
    EXPECT_FALSE(vm.activeLiveTitle.get());
    EXPECT_EQ(ledgerRows(), rows + 1);
    EXPECT_EQ(currentLedgerPage(), node.pages[0].id);
}

TEST_F(BrowserViewModelRoaming, AWebViewOfAnotherSiteNodeNeverRoams) {
    auto& vm = launch();
    const SiteNode shown = addSiteNode("Shown", {"https://shown.test/"});
    const SiteNode pinned = addSiteNode("Pinned", {"https://pinned.test/"});
    vm.pins().togglePagePinned(pinned.id, pinned.pages[0].id);
    const auto view = bindNewView(shown, 0, "https://shown.test/");
    show(view, shown);
    EXPECT_FALSE(vm.pins().roamActiveWebViewToColdPin(pageOf(pinned.id, 0), pinned.id));
    EXPECT_TRUE(fake(view)->loadedUrls.empty());
    EXPECT_FALSE(vm.activeLiveURL.get() && vm.activeLiveURL.get()->absoluteString() == "https://pinned.test/");
}

TEST_F(BrowserViewModelRoaming, ASearchBegunFromAPageKeepsItAsThePinThatBackLeadsTo) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Begun", {"https://begun.test/start", "https://begun.test/result"});
    const auto origin = bindNewView(node, 0, "https://begun.test/start");
    show(origin, node);
    auto landed = engine->makeWebView({});
    registry->registerWebView(landed);
    fake(landed)->finishLoad(*Url::parse("https://begun.test/result"));
    ProbeNavigationInfo probe;
    probe.originSiteNodeId = node.id;
    probe.beginSearchHere = true;
    probe.freezeOriginWebViewId = registry->getWebViewId(*origin);

    // In the background, or after the user moved to another site node: nothing is kept.
    probe.isBackgroundLoad = true;
    vm.pins().freezeOnSameDomainPromotion(landed, node.id, probe, *Url::parse("https://begun.test/result"));
    probe.isBackgroundLoad = false;
    const SiteNode elsewhere = addSiteNode("Elsewhere", {"https://elsewhere.test/"});
    vm.currentSiteNode = *vm.findSiteNodeById(elsewhere.id);
    vm.pins().freezeOnSameDomainPromotion(landed, node.id, probe, *Url::parse("https://begun.test/result"));
    EXPECT_FALSE(pageOf(node.id, 0).isPinned());
    EXPECT_FALSE(registry->openerPinPageId(*landed));

    vm.currentSiteNode = *vm.findSiteNodeById(node.id);
    vm.pins().freezeOnSameDomainPromotion(landed, node.id, probe, *Url::parse("https://begun.test/result"));
    EXPECT_TRUE(vm.pins().isLivePin(pageOf(node.id, 0))) << "the page the search began from stays live";
    EXPECT_EQ(registry->openerPinPageId(*landed), node.pages[0].id);

    // The new web view has no list of its own: Back shows the pin again at once.
    registry->setWebViewActive(*landed, WebViewRegistry::DisplacedWebViewDisposition::keep);
    graph().bindWebView(*registry->getWebViewId(*landed), node.pages[1].id, node.id);
    const auto views = madeViews();
    vm.activeWebViewGoBack();
    EXPECT_EQ(registry->getActiveWebView(), origin);
    EXPECT_TRUE(fake(origin)->loadedUrls.empty()) << "an instant switch";
    EXPECT_EQ(madeViews(), views);
    EXPECT_TRUE(registry->getWebViewId(*landed)) << "the page left stays alive";
}

TEST_F(BrowserViewModelRoaming, BackToAColdOpenerPinKeepsThePageLeftAndNeverReusesItsWebView) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Opener", {"https://opener.test/pin", "https://opener.test/left"});
    vm.pins().togglePagePinned(node.id, node.pages[0].id);
    const auto left = bindNewView(node, 1, "https://opener.test/left");
    show(left, node);
    registry->setOpenerPin(node.pages[0].id, *left);
    ASSERT_FALSE(vm.pins().isLivePin(pageOf(node.id, 0)));

    vm.activeWebViewGoBack();
    scheduler.runUntilIdle();
    EXPECT_TRUE(fake(left)->loadedUrls.empty()) << "the pin never loads in the web view of the page left";
    EXPECT_TRUE(vm.pins().isLivePin(pageOf(node.id, 1))) << "the page left is kept as a live pin";
    const auto active = registry->getActiveWebView();
    ASSERT_TRUE(active);
    EXPECT_NE(active, left);
    EXPECT_EQ(fake(active)->loadedUrls, std::vector<std::string>{"https://opener.test/pin"});

    // A closed opener is no way back.
    registry->setWebViewActive(*left, WebViewRegistry::DisplacedWebViewDisposition::keep);
    graph().editBranch(branchIndexOf(node.id),
                       [&](Branch& branch) { branch.siteNodes[0].pages[0].deletedAt = Date::now(); });
    EXPECT_FALSE(vm.pins().openerBackPage());
}

TEST_F(BrowserViewModelRoaming, ALandingPageWhoseWebViewRoamedKeepsThatWebViewAsItsOwnPin) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Split", {"https://split.test/a", "https://split.test/b"});
    // Page b's web view went on to an address of no page.
    const auto roamed = bindNewView(node, 1, "https://split.test/wandered");
    auto landed = engine->makeWebView({});
    registry->registerWebView(landed);
    ProbeNavigationInfo probe;
    probe.originSiteNodeId = node.id;
    probe.beginSearchHere = true;
    test::LogCapture log;
    vm.pins().freezeOnSameDomainPromotion(landed, node.id, probe, *Url::parse("https://split.test/b"));
    EXPECT_TRUE(log.contains("Roamed-pin split: page " + shortId(node.pages[1].id)));
    const auto after = *vm.findSiteNodeById(node.id);
    ASSERT_EQ(after.pages.size(), 3u);
    EXPECT_EQ(after.pages[2].url.absoluteString(), "https://split.test/wandered");
    EXPECT_EQ(after.pages[2].boundWebViewId, registry->getWebViewId(*roamed));
    EXPECT_TRUE(vm.pins().isLivePin(after.pages[2]));
}
