// The drop handler on its own, against a small fake host (no browser view model): moves
// of site nodes and subtopics within and across topics, merges into a node of the same
// site, merged topics, and what follows them (the web views, the history, the viewer,
// the rows), over a real graph, ledger and database on the manual clock.

#include "ViewModels/Drops/DropHandler.h"

#include "Services/AudioPlaybackService.h"
#include "ViewModels/BrowserPartFixture.h"
#include "ViewModels/Drops/DropHandlerHost.h"

using namespace ombrel;

namespace {

/// What the handler reaches of the browser: the fixture's graph, pool and history; the
/// topic upkeep's work it asks for is recorded, and a web view it asks to keep as a
/// live pin becomes a new pinned page of the site node at the address it shows.
class FakeDropsHost final : public DropHandlerHost {
public:
    explicit FakeDropsHost(test::BrowserPartTest& world) : world_(world) {}

    MindmapGraph* mindmap() const override { return world_.graph; }
    WebViewRegistry& webViewRegistry() const override { return *world_.registry; }
    std::optional<SiteNode> currentSiteNode() const override { return world_.currentSiteNode.get(); }
    void setCurrentSiteNode(std::optional<SiteNode> node) override { world_.currentSiteNode = std::move(node); }
    void scrollToSiteNode(const Uuid& siteNodeId) override { world_.scrollRequests.push_back(siteNodeId); }
    void recomputePageFlow() override {}
    std::optional<SiteNode> findSiteNodeById(const Uuid& siteNodeId) const override {
        return world_.findSiteNodeById(siteNodeId);
    }
    void setLastViewedPageId(const Uuid& pageId, const Uuid& siteNodeId) override {
        auto& graph = *world_.graph;
        const auto b = world_.branchIndexOf(siteNodeId);
        graph.editBranch(b, [&](Branch& branch) {
            for (auto& node : branch.siteNodes)
                if (node.id == siteNodeId) node.lastViewedPageId = pageId;
        });
        lastViewedPages.push_back(pageId);
    }
    void noteUserVisit(const Uuid& siteNodeId) override { world_.userVisits.push_back(siteNodeId); }
    void showPage(const Url& url, const SiteNode& node, const std::optional<Uuid>& pageId) override {
        world_.shownPages.push_back({url.absoluteString(), node.id, pageId});
    }
    void pushToNavigationHistory(const Url& url, const Uuid& siteNodeId, const Uuid& pageId) override {
        world_.history->push(url, siteNodeId, pageId, false);
    }
    void remapHistory(const std::unordered_map<Uuid, Uuid>& siteNodeMapping,
                      const std::unordered_map<Uuid, Uuid>& pageMapping) override {
        world_.history->remap(siteNodeMapping, pageMapping);
    }
    void refreshActiveWebViewNavState() override { ++navStateRefreshes; }
    std::optional<FrozenPin> freezeWebViewAsLivePin(const platform::WebViewPtr& webView,
                                                    const Uuid& siteNodeId) override {
        const auto shown = webView->url();
        if (!shown) return std::nullopt;
        Page pin(*shown, webView->title());
        pin.pinnedAt = Date::now();
        world_.graph->editBranch(world_.branchIndexOf(siteNodeId), [&](Branch& branch) {
            for (auto& node : branch.siteNodes)
                if (node.id == siteNodeId) node.pages.push_back(pin);
        });
        frozen.push_back(webView);
        return FrozenPin{pin.id, true};
    }
    void propagateSummaryFromSiteNode(const Uuid& siteNodeId, const Uuid& branchId, bool triggerRefinement,
                                      bool scheduleRefresh) override {
        nodePropagations.push_back({siteNodeId, branchId, triggerRefinement, scheduleRefresh});
    }
    void propagateSummaryFromSubtopic(const Uuid& subtopicId, const Uuid& branchId, bool triggerRefinement) override {
        subtopicPropagations.push_back({subtopicId, branchId, triggerRefinement, false});
    }
    void queueBranchForRefinement(const Uuid& branchId) override { refinements.push_back(branchId); }
    void requestSubtopicNaming(const Uuid& subtopicId, const Uuid&) override { subtopicNamings.push_back(subtopicId); }

    struct Propagation {
        Uuid from;
        Uuid branchId;
        bool triggerRefinement;
        bool scheduleRefresh;
        bool operator==(const Propagation&) const = default;
    };
    std::vector<Propagation> nodePropagations;
    std::vector<Propagation> subtopicPropagations;
    std::vector<Uuid> refinements;
    std::vector<Uuid> subtopicNamings;
    std::vector<Uuid> lastViewedPages;
    std::vector<platform::WebViewPtr> frozen;
    int navStateRefreshes = 0;

private:
    test::BrowserPartTest& world_;
};

class DropHandlerTest : public test::BrowserPartTest {
protected:
    void SetUp() override {
        BrowserPartTest::SetUp();
        start();
        drops = std::make_unique<DropHandler>(host);
    }
    void TearDown() override {
        drops.reset();
        BrowserPartTest::TearDown();
    }

    const SiteNode* nodeIn(const Uuid& branchId, const Uuid& siteNodeId) {
        for (const auto& node : topic(branchId).siteNodes)
            if (node.id == siteNodeId) return &node;
        return nullptr;
    }

    /// The live nodes of a topic in stored order.
    std::vector<SiteNode> liveNodes(const Uuid& branchId) {
        std::vector<SiteNode> out;
        for (const auto& node : topic(branchId).siteNodes)
            if (!node.deletedAt) out.push_back(node);
        return out;
    }

    /// A new topic whose one site node stands in a subtopic named "Group".
    std::pair<SiteNode, Subtopic> nodeInNewGroup(const std::string& url) {
        const SiteNode node = addSiteNode("Topic", {url});
        const auto subtopic = graph->makeSubtopic(node.id, topicOf(node.id), "Group");
        if (!subtopic) ADD_FAILURE() << "no subtopic made";
        return {node, subtopic.value_or(Subtopic())};
    }

    /// Two root nodes of one site side by side in a topic, the source on show.
    struct SameSitePair {
        SiteNode target, source;
        Uuid branchId;
        std::shared_ptr<test::FakeWebView> view;
        Uuid entryId;
    };
    SameSitePair sameSitePairShowingSource(const std::string& targetUrl, const std::string& sourceUrl) {
        SameSitePair pair;
        pair.target = addSiteNode("Site", {targetUrl});
        pair.source = addSiteNodeBeside(pair.target, sourceUrl);
        pair.branchId = topicOf(pair.target.id);
        pair.view = show(pair.source);
        pair.entryId = *registry->getWebViewId(*pair.view);
        return pair;
    }

    std::optional<Uuid> currentEntryNode() {
        const auto entry = storedLedger().getCurrentEntry(1);
        return entry ? std::optional<Uuid>(entry->siteNodeId) : std::nullopt;
    }

    FakeDropsHost host{*this};
    std::unique_ptr<DropHandler> drops;
};

}  // namespace

TEST_F(DropHandlerTest, TheNodeOnShowMovesToAnotherTopicWithItsWebViewAndItsHistory) {
    const SiteNode moved = addSiteNode("Reading", {"https://alpha.test/one", "https://alpha.test/two"});
    const SiteNode there = addSiteNode("Elsewhere", {"https://beta.test/"});
    const auto view = show(moved);
    const Uuid entryId = *registry->getWebViewId(*view);
    const auto pinView = bindInBackground(moved, 1);
    const Uuid pinEntryId = *registry->getWebViewId(*pinView);
    visit(moved);
    const std::size_t loadsBefore = view->loadedUrls.size();
    const Uuid from = topicOf(moved.id), to = topicOf(there.id);

    test::LogCapture log;
    drops->moveSiteNode(moved.id, from, to, std::nullopt, std::nullopt, std::nullopt);

    ASSERT_TRUE(currentSiteNode.get());
    const SiteNode copy = *currentSiteNode.get();
    EXPECT_NE(copy.id, moved.id);
    ASSERT_TRUE(nodeIn(to, copy.id)) << "the copy stands in the target topic";
    EXPECT_TRUE(nodeIn(from, moved.id)->deletedAt) << "the source stays as a closed record";
    // The same web view goes on showing the page, now as the copy's: nothing reloads.
    EXPECT_EQ(registry->getActiveWebView(), view);
    EXPECT_EQ(view->loadedUrls.size(), loadsBefore);
    EXPECT_EQ(registry->getSourceSiteNode(*view), copy.id);
    EXPECT_EQ(boundPageOf(copy.id, entryId), copy.pages.front().id);
    EXPECT_EQ(boundPageOf(moved.id, entryId), Uuid()) << "no closed page keeps a web view";
    // A web view of another page of the node, off screen, goes on as the copy's too.
    EXPECT_EQ(boundPageOf(copy.id, pinEntryId), copy.pages[1].id);
    EXPECT_EQ(boundPageOf(moved.id, pinEntryId), Uuid());
    EXPECT_EQ(registry->getSourceSiteNode(*pinView), copy.id);
    EXPECT_TRUE(log.contains("🌳 moveSiteNode: relabeling live webview onto replica sitenode " + copy.id.toString()));
    EXPECT_TRUE(shownPages.empty()) << "the page on show stays on show";
    // The history names the copy, in memory and in the file.
    const auto entry = storedLedger().getCurrentEntry(1);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->siteNodeId, copy.id);
    EXPECT_EQ(entry->pageId, copy.pages.front().id);
    const auto storedCopy = storedNode(copy.id);
    ASSERT_TRUE(storedCopy);
    EXPECT_EQ(storedCopy->branchId, to);
    EXPECT_TRUE(storedNode(moved.id)->deletedAt);
    // Both topics' summaries follow.
    EXPECT_EQ(host.nodePropagations, (std::vector<FakeDropsHost::Propagation>{{copy.id, to, true, false}}));
}

TEST_F(DropHandlerTest, WithoutAWebViewOnShowTheViewerOpensTheCopyOnTheNextTurn) {
    const SiteNode moved = addSiteNode("Reading", {"https://alpha.test/one"});
    const SiteNode there = addSiteNode("Elsewhere", {"https://beta.test/"});
    currentSiteNode = moved;
    visit(moved);

    drops->moveSiteNode(moved.id, topicOf(moved.id), topicOf(there.id), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(currentSiteNode.get());
    const SiteNode copy = *currentSiteNode.get();
    EXPECT_NE(copy.id, moved.id);
    EXPECT_EQ(currentEntryNode(), copy.id);
    EXPECT_TRUE(shownPages.empty());
    scheduler.runUntilIdle();
    ASSERT_EQ(shownPages.size(), 1u);
    EXPECT_EQ(shownPages[0].siteNodeId, copy.id);
    EXPECT_EQ(shownPages[0].pageId, copy.pages.front().id);
    EXPECT_EQ(shownPages[0].url, "https://alpha.test/one");
    EXPECT_EQ(userVisits, std::vector<Uuid>{copy.id});
}

TEST_F(DropHandlerTest, MovingANodeThatIsNotOnShowLeavesTheViewerAlone) {
    const SiteNode shown = addSiteNode("Shown", {"https://shown.test/"});
    const SiteNode moved = addSiteNode("Moved", {"https://moved.test/"});
    const SiteNode there = addSiteNode("There", {"https://there.test/"});
    const auto view = show(shown);
    visit(shown);

    drops->moveSiteNode(moved.id, topicOf(moved.id), topicOf(there.id), std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(currentSiteNode.get()->id, shown.id);
    EXPECT_EQ(registry->getActiveWebView(), view);
    EXPECT_EQ(currentEntryNode(), shown.id);
    EXPECT_EQ(liveNodes(topicOf(there.id)).size(), 2u);

    // A refused move (the target topic is not there) changes nothing at all.
    const auto before = graph->branches();
    drops->moveSiteNode(shown.id, topicOf(shown.id), Uuid::random(), std::nullopt, std::nullopt, std::nullopt);
    drops->appendSiteNodeToTopLevel(shown.id, topicOf(shown.id), Uuid::random());
    EXPECT_EQ(graph->branches(), before);
}

TEST_F(DropHandlerTest, ADropBesideANodeOfTheSameSiteMergesIntoIt) {
    const auto [target, source, branchId, view, entryId] =
        sameSitePairShowingSource("https://www.example.test/front", "https://shop.example.test/basket");
    visit(source);

    // Two hosts of one site at the top level: the drop is a merge, not a move.
    const auto found = drops->sameDomainMergeTarget(source.id, branchId, std::nullopt);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, target.id);
    EXPECT_FALSE(drops->sameDomainMergeTarget(source.id, branchId, Uuid::random()))
        << "another scope holds no such node";

    test::LogCapture log;
    drops->moveSiteNode(source.id, branchId, branchId, std::nullopt, std::nullopt, target.id);
    const auto live = liveNodes(branchId);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live.front().id, target.id);
    ASSERT_EQ(live.front().activePages().size(), 2u);
    const Uuid mergedPage = live.front().activePages()[1].id;
    // The viewer shows the target on the page that replaced the one it showed, in the
    // same web view; the history names the target.
    ASSERT_TRUE(currentSiteNode.get());
    EXPECT_EQ(currentSiteNode.get()->id, target.id);
    EXPECT_EQ(currentSiteNode.get()->lastViewedPageId, mergedPage);
    EXPECT_EQ(host.lastViewedPages, std::vector<Uuid>{mergedPage});
    EXPECT_EQ(registry->getSourceSiteNode(*view), target.id);
    EXPECT_EQ(boundPageOf(target.id, entryId), mergedPage);
    const auto entry = storedLedger().getCurrentEntry(1);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->siteNodeId, target.id);
    EXPECT_EQ(entry->pageId, mergedPage);
    EXPECT_TRUE(storedNode(source.id)->deletedAt);
    EXPECT_FALSE(log.contains("roamed source view"));
    EXPECT_TRUE(host.frozen.empty());
    EXPECT_EQ(host.nodePropagations, (std::vector<FakeDropsHost::Propagation>{{target.id, branchId, true, false}}));

    // A node never merges into itself.
    drops->mergeSiteNodeOnDrop(target.id, target.id, branchId);
    EXPECT_EQ(liveNodes(branchId).size(), 1u);
}

TEST_F(DropHandlerTest, OnlyLiveRootNodesOfTheDropScopeWithAHostAreMergeTargets) {
    const SiteNode anchor = addSiteNode("Scope", {"https://other.test/"});
    const Uuid branchId = topicOf(anchor.id);
    const SiteNode nested = addSiteNodeBeside(anchor, "https://site.test/nested");
    const SiteNode dropped = addSiteNodeBeside(anchor, "https://www.site.test/dropped");
    const SiteNode fileA = addSiteNodeBeside(anchor, "file:///home/user/a.html");
    const SiteNode fileB = addSiteNodeBeside(anchor, "file:///tmp/b.html");
    const SiteNode blankA = addSiteNodeBeside(anchor, "about:blank");
    const SiteNode blankB = addSiteNodeBeside(anchor, "about:blank");
    // The only node of the same site sits under another node: no target.
    graph->reorderSiteNode(nested.id, branchId, std::nullopt, anchor.id, std::nullopt);
    EXPECT_FALSE(drops->sameDomainMergeTarget(dropped.id, branchId, std::nullopt));
    // Local files share one site; pages without a host never merge.
    const auto file = drops->sameDomainMergeTarget(fileB.id, branchId, std::nullopt);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->id, fileA.id);
    EXPECT_FALSE(drops->sameDomainMergeTarget(blankB.id, branchId, std::nullopt));
    EXPECT_FALSE(drops->sameDomainMergeTarget(blankA.id, branchId, std::nullopt));
    // Not a merge: the node moves under the other one and keeps its id; the summaries
    // follow, with fresh suggestions.
    drops->moveSiteNode(dropped.id, branchId, branchId, std::nullopt, anchor.id, std::nullopt);
    EXPECT_EQ(nodeIn(branchId, dropped.id)->parentId, anchor.id);
    EXPECT_FALSE(nodeIn(branchId, dropped.id)->deletedAt);
    EXPECT_EQ(storedNode(dropped.id)->parentId, anchor.id);
    EXPECT_EQ(host.nodePropagations, (std::vector<FakeDropsHost::Propagation>{{dropped.id, branchId, true, true}}));
}

TEST_F(DropHandlerTest, AWebViewThatWanderedOffItsPageIsRelabeledOntoThePinItWasKeptAs) {
    const auto [target, source, branchId, view, entryId] =
        sameSitePairShowingSource("https://docs.example.test/start", "https://example.test/guide");
    // The user clicked on to another page of the site inside that web view.
    view->setUrl(*Url::parse("https://example.test/guide/chapter-2"));
    view->setTitle("Chapter 2");
    show(target);  // another node on show now

    test::LogCapture log;
    drops->mergeSiteNodeOnDrop(source.id, target.id, branchId);
    ASSERT_EQ(host.frozen.size(), 1u);
    EXPECT_EQ(host.frozen[0], view);
    const SiteNode* merged = nodeIn(branchId, target.id);
    ASSERT_TRUE(merged);
    const Page* pin = nullptr;
    for (const auto& page : merged->pages)
        if (page.url.absoluteString() == "https://example.test/guide/chapter-2") pin = &page;
    ASSERT_TRUE(pin) << "the page the web view shows now is a page of the target";
    EXPECT_TRUE(pin->isPinned());
    EXPECT_EQ(pin->boundWebViewId, entryId);
    EXPECT_TRUE(registry->getWebView(entryId)) << "the web view stays alive";
    EXPECT_EQ(registry->getSourceSiteNode(*view), target.id);
    EXPECT_TRUE(log.contains("🔀 mergeSiteNodeOnDrop: roamed source view frozen as pin " + pin->id.toString() +
                             " (newlyPinned=1)"));
    EXPECT_EQ(currentSiteNode.get()->id, target.id) << "the viewer showed the target already";
}

TEST_F(DropHandlerTest, ANodeArrivingBesideANodeOfItsSiteInAnotherTopicMergesIntoIt) {
    const SiteNode source = addSiteNode("From", {"https://news.example.test/a"});
    const SiteNode resident = addSiteNode("To", {"https://example.test/b"});
    const Uuid from = topicOf(source.id), to = topicOf(resident.id);
    const auto view = show(source);
    visit(source);

    drops->appendSiteNodeToTopLevel(source.id, from, to);
    const auto live = liveNodes(to);
    ASSERT_EQ(live.size(), 1u) << "the copy was folded into the node already there";
    EXPECT_EQ(live.front().activePages().size(), 2u);
    EXPECT_EQ(currentSiteNode.get()->id, resident.id);
    EXPECT_EQ(registry->getSourceSiteNode(*view), resident.id);
    EXPECT_EQ(currentEntryNode(), resident.id);
    EXPECT_TRUE(topic(from).deletedAt) << "a topic left with no live node closes";
}

TEST_F(DropHandlerTest, AnAppendToAnotherTopicPutsTheCopyLastAtTheTopLevel) {
    const SiteNode first = addSiteNode("Target", {"https://first.test/"});
    const SiteNode second = addSiteNodeBeside(first, "https://second.test/");
    const Uuid to = topicOf(first.id);
    graph->makeSubtopic(second.id, to, "Group");
    const SiteNode moved = addSiteNode("Source", {"https://moved.test/"});
    const SiteNode child = addSiteNodeBeside(moved, "https://child.test/");
    const Uuid from = topicOf(moved.id);
    graph->reorderSiteNode(child.id, from, std::nullopt, moved.id, std::nullopt);

    drops->appendSiteNodeToTopLevel(moved.id, from, to);
    const auto live = liveNodes(to);
    ASSERT_EQ(live.size(), 4u) << "the node came with the node below it";
    const SiteNode& last = live.back();
    EXPECT_EQ(last.url().absoluteString(), "https://moved.test/");
    EXPECT_FALSE(last.subtopicId);
    EXPECT_FALSE(last.parentId);
    EXPECT_EQ(currentSiteNode.get(), std::nullopt) << "nothing was on show: nothing is";
    const auto stored = storedNode(last.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->branchId, to);
}

TEST_F(DropHandlerTest, AnAppendWithinATopicTakesTheNodeOutOfItsSubtopic) {
    const SiteNode first = addSiteNode("Topic", {"https://first.test/"});
    const Uuid branchId = topicOf(first.id);
    const SiteNode grouped = addSiteNodeBeside(first, "https://grouped.test/");
    const auto subtopic = graph->makeSubtopic(grouped.id, branchId, "Group");
    ASSERT_TRUE(subtopic);
    addSiteNodeBeside(first, "https://last.test/");

    drops->appendSiteNodeToTopLevel(grouped.id, branchId, branchId);
    const auto live = liveNodes(branchId);
    EXPECT_EQ(live.back().id, grouped.id) << "same id, last in the list";
    EXPECT_FALSE(live.back().subtopicId);
    for (const auto& s : topic(branchId).subtopics)
        if (s.id == subtopic->id) {
            EXPECT_TRUE(s.deletedAt) << "the emptied subtopic goes";
        }
    EXPECT_FALSE(storedNode(grouped.id)->subtopicId);
    // The node's summary climbs from its new place, and the subtopic it left is rebuilt.
    EXPECT_EQ(host.nodePropagations, (std::vector<FakeDropsHost::Propagation>{{grouped.id, branchId, true, false}}));
    EXPECT_EQ(host.subtopicPropagations,
              (std::vector<FakeDropsHost::Propagation>{{subtopic->id, branchId, true, false}}));
}

TEST_F(DropHandlerTest, ASubtopicMovedToAnotherTopicTakesTheNodeOnShowAlong) {
    const SiteNode member = addSiteNode("Source", {"https://member.test/a", "https://member.test/b"});
    const Uuid from = topicOf(member.id);
    addSiteNodeBeside(member, "https://stays.test/");
    const auto subtopic = graph->makeSubtopic(member.id, from, "Group");
    ASSERT_TRUE(subtopic);
    const SiteNode there = addSiteNode("Target", {"https://there.test/"});
    const Uuid to = topicOf(there.id);
    const auto view = show(*findSiteNodeById(member.id));
    visit(member);

    test::LogCapture log;
    drops->moveSubtopic(subtopic->id, from, to, std::nullopt, std::nullopt);
    ASSERT_TRUE(currentSiteNode.get());
    const SiteNode copy = *currentSiteNode.get();
    ASSERT_TRUE(nodeIn(to, copy.id));
    ASSERT_TRUE(copy.subtopicId);
    EXPECT_NE(*copy.subtopicId, subtopic->id);
    EXPECT_EQ(registry->getActiveWebView(), view);
    EXPECT_EQ(registry->getSourceSiteNode(*view), copy.id);
    EXPECT_TRUE(log.contains("🌳 moveSubtopic: relabeling live webview onto replica sitenode " + copy.id.toString()));
    EXPECT_EQ(currentEntryNode(), copy.id);
    const auto stored = storedNode(copy.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->subtopicId, copy.subtopicId);
    // The copied subtopic's summary climbs in its new topic; the old topic is rebuilt
    // and its name refined.
    EXPECT_EQ(host.subtopicPropagations,
              (std::vector<FakeDropsHost::Propagation>{{*copy.subtopicId, to, true, false}}));
    EXPECT_EQ(host.refinements, std::vector<Uuid>{from});

    // Within one topic the subtopic keeps its id; under itself it does not move at all.
    const Uuid moved = *copy.subtopicId;
    drops->moveSubtopic(moved, to, to, moved, std::nullopt);
    for (const auto& s : topic(to).subtopics)
        if (s.id == moved) {
            EXPECT_FALSE(s.parentId);
        }
}

TEST_F(DropHandlerTest, TheViewerFollowsANodeTheCanvasMovedIntoASubtopic) {
    const auto [grouped, group] = nodeInNewGroup("https://grouped.test/");
    const Uuid branchId = topicOf(grouped.id);
    const SiteNode loose = addSiteNodeBeside(grouped, "https://loose.test/");
    const auto view = show(loose);
    visit(loose);

    const auto result = graph->moveSiteNodeToSubtopic(loose.id, group.id, branchId);
    ASSERT_TRUE(result);
    drops->followSiteNodeIntoSubtopic(*result, group.id, branchId);
    ASSERT_TRUE(currentSiteNode.get());
    EXPECT_EQ(currentSiteNode.get()->id, result->siteNodeId);
    EXPECT_EQ(currentSiteNode.get()->subtopicId, group.id);
    EXPECT_EQ(registry->getSourceSiteNode(*view), result->siteNodeId);
    EXPECT_EQ(currentEntryNode(), result->siteNodeId);
}

TEST_F(DropHandlerTest, ASubtopicIsNamedOnlyBeforeItWasNamedAndOnceItHoldsARealTitle) {
    const auto [node, group] = nodeInNewGroup("https://named.test/");
    const Uuid branchId = topicOf(node.id);
    const Uuid member = liveNodes(branchId).front().id;
    struct Case {
        std::string title;
        bool refined;
        bool named;
    } cases[] = {
        {"Loading...", false, false}, {"", false, false}, {"A real title", false, true}, {"A real title", true, false}};
    const Uuid groupId = group.id;
    for (const auto& c : cases) {
        graph->editBranch(*graph->branchIndex(branchId), [&](Branch& b) {
            for (auto& n : b.siteNodes)
                if (n.id == member)
                    for (auto& p : n.pages) p.title = c.title;
            for (auto& s : b.subtopics)
                if (s.id == groupId) s.nameLastRefined = c.refined ? std::optional<Date>(Date::now()) : std::nullopt;
        });
        EXPECT_EQ(drops->shouldAutoNameSubtopic(group.id, branchId), c.named) << "title '" << c.title << "'";
    }
    EXPECT_FALSE(drops->shouldAutoNameSubtopic(group.id, Uuid::random()));
    EXPECT_FALSE(drops->shouldAutoNameSubtopic(Uuid::random(), branchId));

    // Re-evaluating carries the summary up from the subtopic holding the node; a node in
    // no subtopic asks for nothing.
    drops->reevaluateContainingSubtopicName(member);
    EXPECT_EQ(host.subtopicPropagations, (std::vector<FakeDropsHost::Propagation>{{group.id, branchId, true, false}}));
    const SiteNode loose = addSiteNodeBeside(node, "https://loose.test/");
    drops->reevaluateContainingSubtopicName(loose.id);
    EXPECT_EQ(host.subtopicPropagations.size(), 1u);
}

TEST_F(DropHandlerTest, ANodeDroppedIntoASubtopicNeverNamedAsksForItsName) {
    const auto [grouped, group] = nodeInNewGroup("https://grouped.test/");
    const Uuid branchId = topicOf(grouped.id);
    const SiteNode loose = addSiteNodeBeside(grouped, "https://loose.test/");
    drops->moveSiteNode(loose.id, branchId, branchId, group.id, std::nullopt, std::nullopt);
    EXPECT_EQ(nodeIn(branchId, loose.id)->subtopicId, group.id);
    EXPECT_EQ(host.subtopicNamings, std::vector<Uuid>{group.id});
}

TEST_F(DropHandlerTest, MergingTheSubtopicOnShowKeepsItsWebViewOnTheCopy) {
    const SiteNode shown = addSiteNode("Topic", {"https://shown.test/a", "https://shown.test/b"});
    const Uuid branchId = topicOf(shown.id);
    const SiteNode other = addSiteNodeBeside(shown, "https://other.test/");
    const auto source = graph->makeSubtopic(shown.id, branchId, "Source");
    const auto target = graph->makeSubtopic(other.id, branchId, "Target");
    ASSERT_TRUE(source && target);
    const auto view = show(*findSiteNodeById(shown.id));
    const Uuid entryId = *registry->getWebViewId(*view);
    visit(shown);

    // Refused merges answer nothing and change nothing.
    EXPECT_FALSE(graph->mergeSubtopic(source->id, source->id, branchId));
    EXPECT_FALSE(graph->mergeSubtopic(source->id, Uuid::random(), branchId));

    const auto merged = graph->mergeSubtopic(source->id, target->id, branchId);
    ASSERT_TRUE(merged);
    ASSERT_EQ(merged->siteNodeIdRemap.count(shown.id), 1u);
    EXPECT_EQ(merged->pageIdRemap.size(), 2u);
    drops->followSubtopicMerge(*merged, target->id, branchId);
    const Uuid copyId = merged->siteNodeIdRemap.at(shown.id);
    ASSERT_TRUE(currentSiteNode.get());
    EXPECT_EQ(currentSiteNode.get()->id, copyId);
    EXPECT_EQ(currentSiteNode.get()->subtopicId, target->id);
    EXPECT_EQ(registry->getActiveWebView(), view);
    EXPECT_EQ(registry->getSourceSiteNode(*view), copyId);
    EXPECT_EQ(boundPageOf(shown.id, entryId), Uuid()) << "the closed node keeps no web view";
    EXPECT_NE(boundPageOf(copyId, entryId), Uuid());
    EXPECT_EQ(currentEntryNode(), copyId);
    const auto stored = storedNode(copyId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->subtopicId, target->id);
}

TEST_F(DropHandlerTest, MergingTheTopicOnShowLeavesNoWebViewOnAClosedPage) {
    const SiteNode shown = addSiteNode("Source", {"https://shown.test/"});
    const SiteNode there = addSiteNode("Target", {"https://there.test/"});
    const auto view = show(shown);
    const Uuid entryId = *registry->getWebViewId(*view);
    visit(shown);

    const auto result = graph->mergeBranch(topicOf(shown.id), topicOf(there.id));
    ASSERT_TRUE(result.success);
    drops->updateHistoryAfterMerge(result);
    ASSERT_TRUE(currentSiteNode.get());
    const Uuid copyId = currentSiteNode.get()->id;
    EXPECT_NE(copyId, shown.id);
    EXPECT_EQ(boundPageOf(shown.id, entryId), Uuid());
    EXPECT_NE(boundPageOf(copyId, entryId), Uuid());
    EXPECT_EQ(registry->getSourceSiteNode(*view), copyId);
    EXPECT_EQ(registry->getActiveWebView(), view);
    // The map brings the merged node into view, the history names it, and the merged
    // topic's name is refined.
    EXPECT_EQ(scrollRequests, std::vector<Uuid>{copyId});
    EXPECT_EQ(currentEntryNode(), copyId);
    EXPECT_EQ(host.navStateRefreshes, 1);
    EXPECT_EQ(host.refinements, std::vector<Uuid>{*result.targetBranchId});
}

TEST_F(DropHandlerTest, RemapsAfterAMadeTopicOrAReorganisationMoveTheHistoryAndThePoolsWebViews) {
    const SiteNode node = addSiteNode("Topic", {"https://made.test/"});
    addSiteNodeBeside(node, "https://stays.test/");
    const auto view = show(node);
    visit(node);
    const auto made = graph->makeTopicFromSiteNode(node.id, topicOf(node.id), "New Topic");
    ASSERT_TRUE(made.branch);
    ASSERT_EQ(made.siteNodeIdMapping.count(node.id), 1u);
    const Uuid copyId = made.siteNodeIdMapping.at(node.id);

    test::LogCapture log;
    drops->updateHistoryAfterMakeTopic(made);
    EXPECT_EQ(currentEntryNode(), copyId);
    EXPECT_EQ(registry->getSourceSiteNode(*view), copyId) << "the web view serves the copy";
    EXPECT_TRUE(log.contains("⏪ Updated navigation history entries after make topic"));

    // A reorganisation names where the nodes stand now; an empty one changes nothing.
    const SiteNode other = addSiteNode("Other", {"https://other.test/"});
    drops->updateHistoryAfterAssistReorg({{copyId, other.id}}, {});
    EXPECT_EQ(currentEntryNode(), other.id);
    EXPECT_TRUE(log.contains("⏪ Updated navigation history after Assist reorg (siteNodes: 1, pages: 0)"));
    drops->updateHistoryAfterRefiling({}, {});
    EXPECT_FALSE(log.contains("refiling an analysed page"));
}
