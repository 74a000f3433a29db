// Roaming the web view on screen to a cold pin, keeping the visible page of a site node
// (and the web view it had) before another page is folded into it, and the pins a
// promotion in the same site keeps, on the pins alone against a fake host.

#include "ViewModels/Pins/PinKeeperFixture.h"

#include "Services/Webviews/WebViewEntry.h"

using namespace ombrel;
using test::PinKeeperTest;

// Each row builds a fresh site node with pages a and b. Page a is the visible page, and the web
// view of a row is bound to it whatever address it shows, so a view showing b stands for one that
// roamed away. The call gets only the site node and the incoming address, so it has to find the
// visible page and its view itself.
TEST_F(PinKeeperTest, TheVisiblePageIsKeptAsAPinBeforeAnotherPageIsFoldedIn) {
    struct Case {
        const char* name;
        std::optional<std::string> viewShows;  ///< the visible page's web view (none: it has none)
        bool visiblePinnedBefore;
        std::string incoming;
        bool visiblePinned;                  ///< the visible page afterwards
        std::optional<std::string> frozenOn;  ///< the page the web view ends bound to
        bool pinnedHere;                     ///< the visible page pinned as a new pin (the tick rises)
    };
    // In the second row a#top counts as page a, because a fragment does not make another page, so
    // the visible page is not displaced and stays unpinned. In the third row page a ends pinned,
    // yet the tick stays still, since its own view was frozen on it. In the fourth row the view
    // moves to the pin of b while page a becomes a pin without a view, and the tick rises once for
    // page a.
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
        // This pin raises pinCreatedTick too, so it has to come before the tick is read below.
        // Otherwise the last row would count it as a pin made by the call under test.
        if (c.visiblePinnedBefore) pins->togglePagePinned(node.id, node.pages[0].id);
        const auto view = c.viewShows ? bindNewView(node, 0, *c.viewShows) : nullptr;
        const auto pagesBefore = graph->findSiteNode(node.id)->pages.size();
        const int ticks = pins->pinCreatedTick.get();

        pins->pinDisplacedVisiblePage(node.id, *Url::parse(c.incoming));

        EXPECT_EQ(pageOf(node.id, 0).isPinned(), c.visiblePinned);
        EXPECT_FALSE(pageOf(node.id, 0).deletedAt);
        EXPECT_EQ(graph->findSiteNode(node.id)->pages.size(), pagesBefore) << "no page is added or removed";
        // Rows that keep only the web view as a pin expect no rise, so the tick tells a pin of the
        // visible page itself from a view frozen where it stands.
        EXPECT_EQ(pins->pinCreatedTick.get(), ticks + (c.pinnedHere ? 1 : 0));
        // Rows without a web view must stop here, because the checks below dereference the view,
        // which is null for them.
        if (!c.frozenOn) continue;
        ASSERT_TRUE(registry->getWebViewId(*view)) << "the web view survives";
        const auto holder = graph->findSiteNode(node.id)->findPage(*Url::parse(*c.frozenOn));
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->boundWebViewId, registry->getWebViewId(*view));
        // A live pin needs its bound view to show the pin's own page. In the row where the view
        // already shows /new, it stays bound to page a, so page a is pinned but not live and the
        // comparison gives false. In the other rows with a view, the shown and the incoming
        // address differ and the holder is live.
        EXPECT_EQ(pins->isLivePin(*holder), *c.viewShows != c.incoming);
    }
    // A site node that is gone: nothing happens.
    pins->pinDisplacedVisiblePage(Uuid::random(), *Url::parse("https://fold.test/new"));
}

// Roaming reuses the web view of page a to load the pinned page b of the same site node. The test
// first covers the refusals, then the load itself, and last the change of binding, which waits
// until the roamed view leaves the screen.
TEST_F(PinKeeperTest, AColdPinLoadsInTheWebViewOnScreenWithoutANewOne) {
    const SiteNode node = addSiteNode("Roam", {"https://roam.test/a", "https://roam.test/cold"});
    pins->togglePagePinned(node.id, node.pages[1].id);
    const Page cold = pageOf(node.id, 1);
    // Cold means pinned with no web view of its own. With a live view there would be nothing to
    // load.
    ASSERT_FALSE(pins->isLivePin(cold));

    // Nothing on screen (or only the placeholder): the caller opens it the ordinary way.
    EXPECT_FALSE(pins->roamActiveWebViewToColdPin(cold, node.id));
    // The host hands out this view as its fallback. It is registered and made active like a page's
    // view, so the refusal below shows that an active web view alone is not enough to roam.
    host->fallback = engine->makeWebView({});
    registry->registerWebView(host->fallback);
    registry->setWebViewActive(*host->fallback, WebViewRegistry::DisplacedWebViewDisposition::keep);
    EXPECT_FALSE(pins->roamActiveWebViewToColdPin(cold, node.id));
    EXPECT_TRUE(fake(host->fallback)->loadedUrls.empty());

    const auto onScreen = bindNewView(node, 0, "https://roam.test/a");
    show(onScreen, node);
    const auto anchorId = registry->getWebViewId(*onScreen);
    // The count is taken after the view for page a was made, so a further view can come only from
    // the roam.
    const auto views = madeViews();
    ASSERT_TRUE(pins->roamActiveWebViewToColdPin(cold, node.id));
    EXPECT_EQ(fake(onScreen)->loadedUrls.back(), "https://roam.test/cold");
    EXPECT_EQ(madeViews(), views) << "no second web view";
    EXPECT_EQ(registry->getActiveWebView(), onScreen);
    // finishLoad is called only further down, so the pane already carries the pin's address and
    // title while the page is still loading.
    EXPECT_EQ(pane.activeLiveURL.get()->absoluteString(), "https://roam.test/cold");
    EXPECT_EQ(pane.activeLiveTitle.get(), std::optional<std::string>("Page https://roam.test/cold"));
    // While on screen, the view keeps its binding to page a although it was sent to the cold
    // address. Until it is displaced, page b has no bound view and so is not a live pin.
    EXPECT_EQ(pageOf(node.id, 0).boundWebViewId, anchorId) << "it stays bound to its anchor";
    EXPECT_FALSE(pageOf(node.id, 1).boundWebViewId);
    ASSERT_EQ(host->ledger.size(), 1u) << "the visit is recorded";
    EXPECT_EQ(host->ledger[0].pageId, cold.id);

    // Once there, the roamed view is the pin's own when it loses the screen.
    fake(onScreen)->finishLoad(*Url::parse("https://roam.test/cold"));
    // The second site node gets a pin whose own view already shows its page. That makes it a live
    // pin, which activateLivePin can put on screen by a plain switch, and the switch displaces the
    // roamed view.
    const SiteNode other = addSiteNodeBeside(node, "https://roam.test/other");
    pins->togglePagePinned(other.id, other.pages[0].id);
    const auto otherView = bindNewView(other, 0, "https://roam.test/other");
    pins->activateLivePin(pageOf(other.id, 0));
    EXPECT_EQ(registry->getActiveWebView(), otherView);
    // The same view id that was bound to page a is now bound to page b. The binding follows the
    // address the view showed when it lost the screen, which is why the load had to finish first.
    EXPECT_EQ(pageOf(node.id, 1).boundWebViewId, anchorId);
    EXPECT_TRUE(pins->isLivePin(pageOf(node.id, 1)));
}

// The view on screen is bound to a page of one site node while the cold pin belongs to another.
// Roaming here would replace a page of a foreign site node, so the call returns false and the
// caller has to open the pin another way.
TEST_F(PinKeeperTest, AWebViewOfAnotherSiteNodeNeverRoams) {
    const SiteNode shown = addSiteNode("Shown", {"https://shown.test/"});
    const SiteNode pinned = addSiteNode("Pinned", {"https://pinned.test/"});
    pins->togglePagePinned(pinned.id, pinned.pages[0].id);
    const auto view = bindNewView(shown, 0, "https://shown.test/");
    show(view, shown);
    EXPECT_FALSE(pins->roamActiveWebViewToColdPin(pageOf(pinned.id, 0), pinned.id));
    EXPECT_TRUE(fake(view)->loadedUrls.empty());
    // The live address may be empty here, so the check only rules out the address of the pin that
    // was refused.
    EXPECT_FALSE(pane.activeLiveURL.get() && pane.activeLiveURL.get()->absoluteString() == "https://pinned.test/");
    EXPECT_TRUE(host->ledger.empty());
}

TEST_F(PinKeeperTest, ASearchBegunFromAPageKeepsItAsThePinThatBackLeadsTo) {
    const SiteNode node = addSiteNode("Begun", {"https://begun.test/start", "https://begun.test/result"});
    const auto origin = bindNewView(node, 0, "https://begun.test/start");
    show(origin, node);
    // The landed view is pooled but not yet bound to a page, as the binding comes only after the
    // promotion. The probe names the origin view by its id, and that is the view to be kept.
    auto landed = engine->makeWebView({});
    registry->registerWebView(landed);
    fake(landed)->finishLoad(*Url::parse("https://begun.test/result"));
    ProbeNavigationInfo probe;
    probe.originSiteNodeId = node.id;
    probe.beginSearchHere = true;
    probe.freezeOriginWebViewId = registry->getWebViewId(*origin);

    // In the background, or after the user moved to another site node: nothing is kept.
    probe.isBackgroundLoad = true;
    pins->freezeOnSameDomainPromotion(landed, node.id, probe, *Url::parse("https://begun.test/result"));
    // The flag is cleared before the second call so that its refusal can come only from the other
    // site node being on show.
    probe.isBackgroundLoad = false;
    const SiteNode elsewhere = addSiteNode("Elsewhere", {"https://elsewhere.test/"});
    currentSiteNode = *graph->findSiteNode(elsewhere.id);
    pins->freezeOnSameDomainPromotion(landed, node.id, probe, *Url::parse("https://begun.test/result"));
    EXPECT_FALSE(pageOf(node.id, 0).isPinned());
    EXPECT_FALSE(registry->openerPinPageId(*landed));

    // The arguments equal those of the refused call just above. Only the site node on show has
    // changed back, so that alone decides whether the origin is kept.
    currentSiteNode = *graph->findSiteNode(node.id);
    pins->freezeOnSameDomainPromotion(landed, node.id, probe, *Url::parse("https://begun.test/result"));
    EXPECT_TRUE(pins->isLivePin(pageOf(node.id, 0))) << "the page the search began from stays live";
    // The registry notes the opener on the landed view, not on the origin. Stepping back starts
    // from the view on screen and reads the page to return to from there.
    EXPECT_EQ(registry->openerPinPageId(*landed), node.pages[0].id);

    // The new web view has no list of its own: Back shows the pin again at once.
    registry->setWebViewActive(*landed, WebViewRegistry::DisplacedWebViewDisposition::keep);
    graph->bindWebView(*registry->getWebViewId(*landed), node.pages[1].id, node.id);
    ASSERT_EQ(pins->openerBackPage()->id, node.pages[0].id);
    // Both counts are taken after all views are set up, so a rise would mean that Back opened or
    // loaded something instead of switching to the origin view.
    const auto views = madeViews();
    const auto loads = loadCount();
    EXPECT_TRUE(pins->stepBackToOpenerPin());
    EXPECT_EQ(registry->getActiveWebView(), origin);
    EXPECT_TRUE(fake(origin)->loadedUrls.empty()) << "an instant switch";
    EXPECT_EQ(madeViews(), views);
    EXPECT_EQ(loadCount(), loads) << "nothing opens the ordinary way";
    EXPECT_TRUE(registry->getWebViewId(*landed)) << "the page left stays alive";
}

// Here the opener is pinned but has no web view, so Back cannot be a plain switch. Loading the pin
// into the view on screen would lose the page being left, so that view is frozen as a pin and the
// opener loads elsewhere.
TEST_F(PinKeeperTest, BackToAColdOpenerPinKeepsThePageLeftAndOpensThePinTheOrdinaryWay) {
    const SiteNode node = addSiteNode("Opener", {"https://opener.test/pin", "https://opener.test/left"});
    pins->togglePagePinned(node.id, node.pages[0].id);
    const auto left = bindNewView(node, 1, "https://opener.test/left");
    EXPECT_FALSE(pins->stepBackToOpenerPin()) << "nothing on screen";
    show(left, node);
    EXPECT_FALSE(pins->stepBackToOpenerPin()) << "no pin opened the web view on screen";
    // The relation is set by hand, as no promotion ran in this test. It is the one thing that
    // differs from the refused call before it.
    registry->setOpenerPin(node.pages[0].id, *left);
    ASSERT_FALSE(pins->isLivePin(pageOf(node.id, 0)));
    const auto maturity = graph->findSiteNode(node.id)->maturity;
    const auto loads = loadCount();

    EXPECT_TRUE(pins->stepBackToOpenerPin());
    EXPECT_TRUE(fake(left)->loadedUrls.empty()) << "the pin never loads in the web view of the page left";
    EXPECT_TRUE(pins->isLivePin(pageOf(node.id, 1))) << "the page left is kept as a live pin";
    ASSERT_EQ(loadCount(), loads + 1) << "the pin opens the ordinary way";
    EXPECT_EQ(engine->loads->back().url, "https://opener.test/pin");
    // The visit count starts from at least 1 before it is raised: a maturity of 0 or 1 ends at 2,
    // and one of 5 ends at 6.
    EXPECT_EQ(graph->findSiteNode(node.id)->maturity, std::max<std::int64_t>(maturity, 1) + 1)
        << "a visit of the site node";

    // A closed opener is no way back.
    graph->editBranch(branchIndexOf(node.id),
                       [&](Branch& branch) { branch.siteNodes[0].pages[0].deletedAt = Date::now(); });
    EXPECT_FALSE(pins->openerBackPage());
    EXPECT_FALSE(pins->stepBackToOpenerPin());
}

TEST_F(PinKeeperTest, ALandingPageWhoseWebViewRoamedKeepsThatWebViewAsItsOwnPin) {
    const SiteNode node = addSiteNode("Split", {"https://split.test/a", "https://split.test/b"});
    // Page b's web view went on to an address of no page.
    const auto roamed = bindNewView(node, 1, "https://split.test/wandered");
    auto landed = engine->makeWebView({});
    registry->registerWebView(landed);
    ProbeNavigationInfo probe;
    probe.originSiteNodeId = node.id;
    probe.beginSearchHere = true;
    // The landing address is page b, whose bound view shows something else. No argument names that
    // view and no origin id is set, so it is found through the page that is landed on. It moves to
    // a third page of its own, with the address it wandered to.
    pins->freezeOnSameDomainPromotion(landed, node.id, probe, *Url::parse("https://split.test/b"));
    const auto after = *graph->findSiteNode(node.id);
    ASSERT_EQ(after.pages.size(), 3u);
    EXPECT_EQ(after.pages[2].url.absoluteString(), "https://split.test/wandered");
    EXPECT_EQ(after.pages[2].boundWebViewId, registry->getWebViewId(*roamed));
    EXPECT_TRUE(pins->isLivePin(after.pages[2]));

    // A pin a link opened in the background keeps nothing.
    const auto before = graph->findSiteNode(node.id)->pages.size();
    const auto again = bindNewView(node, 0, "https://split.test/elsewhere");
    // beginSearchHere stays set and page a has a roamed view just as page b had, so the pin intent
    // alone makes this call keep nothing. The roamed view stays bound to page a and no page is
    // added.
    probe.isPinIntent = true;
    pins->freezeOnSameDomainPromotion(landed, node.id, probe, *Url::parse("https://split.test/a"));
    EXPECT_EQ(graph->findSiteNode(node.id)->pages.size(), before);
    EXPECT_EQ(pageOf(node.id, 0).boundWebViewId, registry->getWebViewId(*again));
}
