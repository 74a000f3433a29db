/*
 * Follows probes, loads whose place in the map is decided once their final address is known, from
 * their start to the filing of the page. A test builds a map with addTopic, describes the probe
 * with probeFrom, registers it on a web view with startProbe and then calls land, whose result
 * names the node reached and says whether a page was added. The probe has to be registered before
 * land, since promotion uses it up. One fixture shares a fixed map of three nodes, while the other
 * starts without nodes so that its tests can build a redirect hop. Lookups, visits and stored rows
 * are checked on the same maps.
 */
#include "ProbeNavigationFixture.h"

#include "Models/SiteNodeLookups.h"
#include "Support/LogCapture.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Pins/PinKeeper.h"

#include <algorithm>

using namespace ombrel;
using test::ProbeNavigationTest;

namespace {

/// A map where a probe starts from O: R (root.net) at the top, O (example.com) under
/// R, C (other.org) under O; O is on show.
class ProbePromotion : public ProbeNavigationTest {
protected:
    void SetUp() override {
        ProbeNavigationTest::SetUp();
        R = node("https://www.root.net/");
        O = node("https://news.example.com/a", R.id);
        C = node("https://docs.other.org/x", O.id);
        // The order matters: C is at index 2, and a later test edits it by that index.
        topic = addTopic("Reading", {R, O, C});
        viewModel->currentSiteNode.set(viewModel->findSiteNodeById(O.id));
    }

    // Looked up by id on each call, because tests add further topics; value() throws if the topic
    // is not in the graph.
    const Branch& topicRecord() { return graph().branches()[graph().branchIndex(topic).value()]; }
    // Returns deleted nodes as well, since deletedAt is not checked, and throws for an unknown id
    // because there would be nothing to refer to.
    const SiteNode& inGraph(const Uuid& id) {
        for (const auto& n : topicRecord().siteNodes)
            if (n.id == id) return n;
        throw std::runtime_error("no such node");
    }

    // Copies made before the nodes went into the graph. Their ids stay valid, but pages added or
    // closed later show only in the graph's records.
    SiteNode R, O, C;
    Uuid topic;
};

}  // namespace

TEST_F(ProbePromotion, FilesEachSettledProbeWhereItsCaseSays) {
    enum class Lands { origin, child, ancestor, newChildOfOrigin, newTopic, rootOfTopic };
    const struct {
        const char* name;
        const char* finalURL;
        bool newSearch;
        bool targetTopic;
        Lands lands;
        bool addedNewPage;
        // Set when the probe ends on its origin's own site: the node is kept and no page is
        // written for the new address.
        bool sameDomainInPlace;
        // Live pages at the node after landing. At C, /y joins /x and makes 2, while /x#part
        // counts as /x again and leaves 1.
        std::size_t pagesAtDestination;
    } cases[] = {
        {"same site stays with its origin, no page write", "https://news.example.com/b", false, false, Lands::origin, false, true, 1},
        {"other site merges into the same-site child", "https://docs.other.org/y", false, false, Lands::child, true, false, 2},
        {"a known page of the child is a further visit", "https://docs.other.org/x#part", false, false, Lands::child, false, false, 1},
        {"the same-site ancestor takes the visit", "https://www.root.net/about", false, false, Lands::ancestor, true, false, 2},
        {"a new site becomes a child of the origin", "https://fresh.site/", false, false, Lands::newChildOfOrigin, true, false, 1},
        {"a new search becomes a new topic", "https://fresh.site/", true, false, Lands::newTopic, true, false, 1},
        {"a new search into a topic goes to its root", "https://news.example.com/b", true, true, Lands::rootOfTopic, true, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Rebuilds the map for each case, as the framework does this only once per test. Otherwise
        // C would still hold /y from the second case, and the third would find 2 pages instead of
        // 1.
        TearDown();
        SetUp();
        auto view = makeView("https://news.example.com/a");
        auto info = probeFrom(O, topic, "news.example.com", c.finalURL);
        if (c.newSearch) {
            // A new search has no origin, so the node, topic and host it would have come from are
            // all cleared. What remains to steer it is the target topic, if the case sets one.
            info.isNewSearch = true;
            info.originSiteNodeId.reset();
            info.originBranchId.reset();
            info.clickedFromHost.reset();
            if (c.targetTopic) info.targetBranchId = topic;
        }
        pool->startProbe(*view, info);
        // Counted after the probe starts, so the differences below come from the landing alone.
        const auto topicsBefore = graph().branches().size();
        const auto nodesBefore = topicRecord().siteNodes.size();

        const auto result = land(view, c.finalURL);
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->addedNewPage, c.addedNewPage);
        EXPECT_EQ(result->sameDomainInPlace, c.sameDomainInPlace);
        EXPECT_FALSE(pool->hasActiveProbe(*view));

        const auto filed = viewModel->findSiteNodeById(result->siteNodeId);
        ASSERT_TRUE(filed.has_value());
        EXPECT_EQ(filed->activePages().size(), c.pagesAtDestination);
        switch (c.lands) {
        case Lands::origin: EXPECT_EQ(result->siteNodeId, O.id); break;
        case Lands::child: EXPECT_EQ(result->siteNodeId, C.id); break;
        case Lands::ancestor: EXPECT_EQ(result->siteNodeId, R.id); break;
        case Lands::newChildOfOrigin:
            EXPECT_EQ(filed->parentId, O.id);
            // The page's title is not known when it is filed, so the node carries this
            // placeholder.
            EXPECT_EQ(filed->topic, "Loading...");
            EXPECT_EQ(topicRecord().siteNodes.size(), nodesBefore + 1);
            break;
        case Lands::newTopic: {
            EXPECT_EQ(graph().branches().size(), topicsBefore + 1);
            // The new topic is found through its node, which also proves that the node was filed
            // inside it.
            const auto made = viewModel->findBranchContaining(result->siteNodeId);
            ASSERT_TRUE(made.has_value());
            EXPECT_EQ(made->name, "Loading...");
            EXPECT_FALSE(filed->parentId.has_value());
            break;
        }
        case Lands::rootOfTopic:
            EXPECT_EQ(result->branchId, topic);
            // The address is on O's site, yet O is not used. R is not reused either: it already
            // had a page and would now hold 2, while this case expects 1.
            EXPECT_FALSE(filed->parentId.has_value());
            EXPECT_EQ(filed->topic, "Reading");
            break;
        }
        // The page the web view shows is bound to it, except on a live-cursor move.
        if (!c.sameDomainInPlace) {
            const auto webViewId = pool->getWebViewId(*view);
            const auto pages = filed->activePages();
            EXPECT_TRUE(std::any_of(pages.begin(), pages.end(), [&](const Page& p) {
                // Compared by page identity, not as equal strings, because the visit to /x#part
                // may be bound to a page stored as /x.
                return p.boundWebViewId == webViewId && p.url.matchesForPageIdentity(url(c.finalURL));
            }));
            EXPECT_EQ(pool->getActiveWebView(), view);
        }
    }
}

TEST_F(ProbePromotion, NothingIsFiledForBlankOrHostlessDestinations) {
    const char* finals[] = {"about:blank", "about:srcdoc", "data:text/plain,hello"};
    for (const auto* finalURL : finals) {
        SCOPED_TRACE(finalURL);
        auto view = makeView();
        // The probe sets out for an ordinary site, so what stops the filing is the address it ends
        // on.
        pool->startProbe(*view, probeFrom(O, topic, "news.example.com", "https://fresh.site/"));
        const auto nodesBefore = topicRecord().siteNodes.size();
        EXPECT_FALSE(land(view, finalURL).has_value());
        EXPECT_EQ(topicRecord().siteNodes.size(), nodesBefore);
        // The probe is consumed: a second promotion finds nothing.
        EXPECT_FALSE(viewModel->probes().promoteSettledProbe(view).has_value());
    }
}

TEST_F(ProbePromotion, AStaleSameSiteSettleFilesButNeitherActivatesNorPushesHistory) {
    auto view = makeView("https://news.example.com/a");
    pool->startProbe(*view, probeFrom(O, topic, "news.example.com", "https://news.example.com/b"));
    // This has to happen between the start and the landing: O was on show when the probe began,
    // and leaving it is what makes the result stale.
    viewModel->currentSiteNode.set(viewModel->findSiteNodeById(R.id));  // the user moved on
    const auto result = land(view, "https://news.example.com/b");
    ASSERT_TRUE(result.has_value());
    // The caller still learns that the visit belongs to O; what is held back is the change of node
    // on show, the history step and the active web view.
    EXPECT_EQ(result->siteNodeId, O.id);
    EXPECT_EQ(viewModel->currentSiteNode.get()->id, R.id);
    EXPECT_EQ(historyCount(), 0);
    EXPECT_EQ(pool->getActiveWebView(), nullptr);
}

TEST_F(ProbePromotion, APendingPinLeftOverIsRemovedWithASoftDelete) {
    auto view = makeView();
    // Adds the pin as a second page of O, after the node's own page; the checks on pages[0] and
    // pages[1] below rely on that order.
    const auto pinPage = viewModel->pins().pending().createPendingPin(url("https://news.example.com/later"), O.id);
    ASSERT_TRUE(pinPage);
    // Ties the pin to this web view, which is how the landing can tell which pin was left over.
    pool->markPendingPin(*view, *pinPage);
    pool->startProbe(*view, probeFrom(O, topic, "news.example.com", "https://fresh.site/"));
    // A blank destination files nothing, so the pin has no page to turn into and must be cleaned
    // up.
    EXPECT_FALSE(land(view, "about:blank").has_value());
    const auto& pages = inGraph(O.id).pages;
    ASSERT_EQ(pages.size(), 2u);  // still there, marked deleted
    EXPECT_FALSE(pages[0].deletedAt.has_value()) << "the site node's own page stays";
    EXPECT_TRUE(pages[1].deletedAt.has_value());
    EXPECT_FALSE(pool->pendingPinPageId(*view).has_value());
}

TEST_F(ProbePromotion, AncestorWalkStopsOnParentLinksThatLoop) {
    // P and Q point at each other; neither is on the final site.
    SiteNode P = node("https://p-site.net/");
    SiteNode Q = node("https://q-site.net/", P.id);
    // Closes the loop. Q needs P's id first, so this link can be set only once both nodes exist.
    P.parentId = Q.id;
    const auto loopTopic = addTopic("Loop", {P, Q});
    auto view = makeView();
    // Starting at Q, the search for an ancestor on fresh.site goes to P and back to Q without a
    // match. Unless it notices the repeat it never ends; when it does, the page becomes a child of
    // the origin, Q.
    pool->startProbe(*view, probeFrom(Q, loopTopic, "q-site.net", "https://fresh.site/"));
    const auto result = land(view, "https://fresh.site/");
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->addedNewPage);
    EXPECT_EQ(viewModel->findSiteNodeById(result->siteNodeId)->parentId, Q.id);
}

TEST_F(ProbePromotion, LookupsSpanMapsAndSkipDeletedRecords) {
    const SiteNode elsewhere = node("https://second-map.org/");
    // The last argument puts this topic on another map than the one R, O and C are on.
    addTopic("On the second map", {elsewhere}, 2);
    SiteNode gone = node("https://gone.org/");
    gone.deletedAt = Date::now();
    const SiteNode inClosedTopic = node("https://closed.org/");
    const auto holder = addTopic("Holder", {gone});
    const auto closed = addTopic("Closed", {inClosedTopic});
    // Only the topic is marked deleted; the node inside keeps an empty deletedAt, so the lookups
    // below must check the topic too.
    graph().editBranch(graph().branchIndex(closed).value(), [](Branch& b) { b.deletedAt = Date::now(); });

    EXPECT_TRUE(viewModel->findSiteNodeById(elsewhere.id).has_value());
    EXPECT_FALSE(viewModel->findSiteNodeById(gone.id).has_value());
    // A deleted node still leads to its live topic, whereas a closed topic is not returned for the
    // nodes in it.
    EXPECT_EQ(viewModel->findBranchContaining(gone.id)->id, holder);
    EXPECT_FALSE(viewModel->findSiteNodeById(inClosedTopic.id).has_value());
    EXPECT_FALSE(viewModel->findBranchContaining(inClosedTopic.id).has_value());
    EXPECT_TRUE(site_node_lookups::findSiteNodeByIdIncludingDeleted(*viewModel->mindmap(), inClosedTopic.id).has_value());
    // O and C, the child and the grandchild; R itself is not counted.
    EXPECT_EQ(site_node_lookups::getDescendantSiteNodeIds(*viewModel->mindmap(), R.id).size(), 2u);
    // Page identity ignores the fragment and a trailing slash, not a www label.
    EXPECT_EQ(site_node_lookups::findPageByURL(viewModel->mindmap(), viewModel->currentSiteNode.get(), url("https://docs.other.org/x/#top"), true)->id, C.id);
    EXPECT_FALSE(site_node_lookups::findPageByURL(viewModel->mindmap(), viewModel->currentSiteNode.get(), url("https://root.net/"), true).has_value());
    EXPECT_EQ(site_node_lookups::findChildPageByDomain(*viewModel->mindmap(), url("https://www.other.org/"), O.id, topic)->id, C.id);
}

TEST_F(ProbePromotion, AVisitReusesALivePageAndAppendsBesideADeletedOne) {
    const auto first = viewModel->loader().visits().addVisitToPage(url("https://docs.other.org/x?utm_source=feed"), C.id);
    ASSERT_TRUE(first.has_value());
    // The utm_source parameter does not make this another page, so C's existing /x is used again.
    EXPECT_FALSE(first->isNewPage);
    // Index 2 is C, from the order in which SetUp adds the nodes.
    graph().editBranch(graph().branchIndex(topic).value(),
                       [&](Branch& b) { b.siteNodes[2].pages[0].deletedAt = Date::now(); });
    const auto second = viewModel->loader().visits().addVisitToPage(url("https://docs.other.org/x"), C.id);
    ASSERT_TRUE(second.has_value());
    // The address is the same as before, but its page is now deleted. The visit gets a new page
    // instead of reviving the old one, so C ends with two records.
    EXPECT_TRUE(second->isNewPage);
    // With no document loaded yet, the host stands in as the title.
    EXPECT_EQ(second->page.title, "docs.other.org");
    EXPECT_EQ(inGraph(C.id).pages.size(), 2u);
    // A visit to a node that is not in the map gives no result rather than creating one.
    EXPECT_FALSE(viewModel->loader().visits().addVisitToPage(url("https://x.org/"), Uuid::random()).has_value());
}

namespace {

/// A redirect hop T (hop.io) filed under A (example.com); an automatic-redirect
/// probe from T lands back on A's site.
class TransientCleanup : public ProbeNavigationTest {};

}  // namespace

TEST_F(TransientCleanup, RemovesOnlyAHopAndWritesItInOneGo) {
    const struct {
        const char* name;
        int extraLivePages;
        bool earlierDeletedPage;
        bool pinned;
        bool liveChild;
        // True where T has exactly one live page, no pin and no live child. A page deleted earlier
        // does not count, so the second case is still a hop.
        bool removed;
    } cases[] = {
        {"a one-page hop goes", 0, false, false, false, true},
        {"a page closed earlier keeps its date", 0, true, false, false, true},
        {"a node with more pages stays", 1, false, false, false, false},
        {"a node with a pin stays", 0, false, true, false, false},
        {"a node with a live child stays", 0, false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        SiteNode A = node("https://example.com/");
        SiteNode T = node("https://hop.io/r", A.id);
        for (int i = 0; i < c.extraLivePages; ++i) T.pages.push_back(Page(url("https://hop.io/other"), "Other"));
        if (c.earlierDeletedPage) {
            Page old(url("https://hop.io/old"), "Old");
            // 1,600,000,000 seconds after the epoch is 2020-09-13T12:26:40Z, the text expected
            // from the database below.
            old.deletedAt = Date::fromUnixSeconds(1'600'000'000.0);
            // Goes in front so that pages.back() is still the live page, used for the pin and the
            // stored row, and pages[0] is the old one.
            T.pages.insert(T.pages.begin(), old);
        }
        if (c.pinned) T.pages.back().pinnedAt = Date::now();
        std::vector<SiteNode> nodes{A, T};
        if (c.liveChild) nodes.push_back(node("https://child.net/", T.id));
        const auto topic = addTopic("Hop", nodes);
        // The rows must be stored while still open, so that a deleted_at read later can come only
        // from the landing.
        runSave();
        scheduler.advance(5.0);

        auto view = makeView();
        auto info = probeFrom(T, topic, "hop.io", "https://hop.io/r");
        // Marks T as a stop the user was passed through, not one they chose, which is what makes
        // it a candidate for removal.
        info.isAutoRedirect = true;
        pool->startProbe(*view, info);
        viewModel->currentSiteNode.set(viewModel->findSiteNodeById(T.id));
        const auto result = land(view, "https://example.com/landing");
        ASSERT_TRUE(result.has_value());
        // The landing goes to A, the ancestor on the same site, whether or not T is removed
        // afterwards.
        EXPECT_EQ(result->siteNodeId, A.id);

        EXPECT_EQ(viewModel->findSiteNodeById(T.id).has_value(), !c.removed);
        // No runSave stands between the landing and this read, so the closing has to be in the
        // database without a further save from the test.
        const auto stored = column("SELECT deleted_at FROM site_nodes WHERE id = ?", T.id);
        EXPECT_EQ(stored.has_value(), c.removed);
        // The page that was live goes with its node, under the node's date.
        const Uuid livePage = T.pages.back().id;
        const auto pageStored = column("SELECT deleted_at FROM pages WHERE id = ?", livePage);
        EXPECT_EQ(pageStored.has_value(), c.removed);
        if (c.removed) {
            // Equal dates show that node and page were closed as one step. The page deleted in
            // 2020 keeps its own date, as checked below.
            EXPECT_EQ(pageStored, stored);
        }
        if (c.earlierDeletedPage) {
            const auto oldId = site_node_lookups::findSiteNodeByIdIncludingDeleted(*viewModel->mindmap(), T.id)->siteNode.pages[0].id;
            EXPECT_EQ(column("SELECT deleted_at FROM pages WHERE id = ?", oldId), "2020-09-13T12:26:40Z");
            EXPECT_EQ(site_node_lookups::findSiteNodeByIdIncludingDeleted(*viewModel->mindmap(), T.id)->siteNode.pages[0].deletedAt,
                      Date::fromUnixSeconds(1'600'000'000.0));
        }
    }
}

TEST_F(TransientCleanup, TheNodeAndItsPageAreStoredClosedTogetherOrNotAtAll) {
    SiteNode A = node("https://example.com/");
    SiteNode T = node("https://hop.io/r", A.id);
    const auto topic = addTopic("Hop", {A, T});
    // Saved before the trigger is added, so both rows exist and are open when the refusal comes.
    runSave();
    scheduler.advance(5.0);
    // The page's row cannot be closed (a disk that refuses the write half way).
    database->execute(
        "CREATE TEMP TRIGGER refuse_page_close BEFORE UPDATE OF deleted_at ON pages "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");

    // In SQLite, RAISE(ABORT) undoes the statement that fails but not earlier ones in the same
    // transaction. A node row closed just before would therefore stay closed unless the whole
    // transaction is rolled back.
    auto view = makeView();
    auto info = probeFrom(T, topic, "hop.io", "https://hop.io/r");
    info.isAutoRedirect = true;
    pool->startProbe(*view, info);
    viewModel->currentSiteNode.set(viewModel->findSiteNodeById(T.id));
    ASSERT_TRUE(land(view, "https://example.com/landing").has_value());
    // In memory the hop is gone even though the write was refused; the all-or-nothing rule
    // concerns the two rows.
    EXPECT_FALSE(viewModel->findSiteNodeById(T.id).has_value());

    // Neither row changed: the node is not stored closed over a page still open.
    EXPECT_FALSE(column("SELECT deleted_at FROM site_nodes WHERE id = ?", T.id).has_value());
    EXPECT_FALSE(column("SELECT deleted_at FROM pages WHERE id = ?", T.pages[0].id).has_value());
    // Removed so that later writes on this connection can close pages again.
    database->execute("DROP TRIGGER refuse_page_close");
}
