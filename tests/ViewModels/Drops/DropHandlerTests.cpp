// The drop handler over the real parts below it, taken from a browser view model: moves
// of site nodes and subtopics within and across topics, merges into a node of the same
// site, merged topics, and what follows them (the web views, the history, the viewer,
// the summaries, the rows), over a real graph, ledger and database on the manual clock.

#include "ViewModels/Drops/DropHandler.h"

#include "Services/AudioPlaybackService.h"
#include "Database/SiteNodeRepository.h"
#include "Support/NamingAIBackend.h"
#include "ViewModels/BrowserViewModelFixture.h"
#include "ViewModels/Drops/DropHandlerHost.h"

using namespace ombrel;

namespace {

/// The handler over the real parts of a browser view model below it (the graph and
/// SQLite file, the pool of fake web views, the ledger, the loads, the opening of pages,
/// the pins, the topic upkeep and the history navigator); the view model is its host.
class DropHandlerTest : public test::BrowserViewModelTest {
protected:
    class PageFlowHost final : public DropHandlerHost {
    public:
        explicit PageFlowHost(BrowserViewModel& viewModel) : viewModel_(viewModel) {}
        void recomputePageFlow() override {
            ++recomputes;
            viewModel_.recomputePageFlow();
        }
        int recomputes = 0;

    private:
        BrowserViewModel& viewModel_;
    };

    void SetUp() override {
        BrowserViewModelTest::SetUp();
        auto& vm = launch();
        graph = vm.mindmap();
        host = std::make_unique<PageFlowHost>(vm);
        drops = std::make_unique<DropHandler>(
            *host,
            DropHandler::Parts{vm.mindmap(), *registry, vm.history(), vm.loader(), vm.activation(), vm.pins(),
                               vm.topicUpkeep(), vm.historyNavigator()},
            DropHandler::ViewState{vm.currentSiteNode, vm.scrollToSiteNodeId});
    }
    void TearDown() override {
        drops.reset();
        host.reset();
        BrowserViewModelTest::TearDown();
    }

    Published<std::optional<SiteNode>>& current() { return viewModel->currentSiteNode; }
    std::optional<SiteNode> findSiteNodeById(const Uuid& id) { return viewModel->findSiteNodeById(id); }
    Uuid topicOf(const Uuid& siteNodeId) { return graph->branches()[branchIndexOf(siteNodeId)].id; }
    const Branch& topic(const Uuid& branchId) { return graph->branches()[*graph->branchIndex(branchId)]; }
    const Subtopic* subtopicIn(const Uuid& branchId, const Uuid& subtopicId) {
        for (const auto& s : topic(branchId).subtopics)
            if (s.id == subtopicId) return &s;
        return nullptr;
    }
    db::NavigationHistoryRepository storedLedger() { return ledger(); }
    std::optional<db::SiteNodeRow> storedNode(const Uuid& id) {
        persist();
        return db::SiteNodeRepository(*database).findById(id);
    }
    /// Gives every page of the node a description, which its summary is built from.
    void describe(const SiteNode& node, const std::string& text) {
        graph->editBranch(branchIndexOf(node.id), [&](Branch& branch) {
            for (auto& n : branch.siteNodes)
                if (n.id == node.id)
                    for (auto& page : n.pages) page.description = text;
        });
    }
    /// The topic's summary holds `text` and its name is to be refined: the summaries
    /// climbed into it after the reshaping.
    ::testing::AssertionResult summarisedInto(const Uuid& branchId, const std::string& text) {
        const Branch& t = topic(branchId);
        if (t.contentSummary.find(text) == std::string::npos)
            return ::testing::AssertionFailure() << "summary of '" << t.name << "' is '" << t.contentSummary << "'";
        if (!t.needsRefinement) return ::testing::AssertionFailure() << "'" << t.name << "' is not to be refined";
        return ::testing::AssertionSuccess();
    }
    /// No topic is to be refined (the flag set by a propagation that asks for names).
    void clearRefinementFlags() {
        for (std::size_t b = 0; b < graph->branches().size(); ++b)
            graph->editBranch(b, [](Branch& branch) { branch.needsRefinement = false; });
    }

    /// Puts the node's page on show as opening it does: a web view of the pool bound to
    /// the page, active, showing it, and the node current.
    std::shared_ptr<test::FakeWebView> show(const SiteNode& node, std::size_t page = 0) {
        const auto& configuration = WebViewFactory::shared().sharedConfiguration;
        auto view = std::dynamic_pointer_cast<test::FakeWebView>(
            engine->makeWebView(configuration.value_or(platform::WebViewConfiguration{})));
        const Uuid id = registry->registerWebView(view);
        const Url url = node.pages[page].url;
        graph->bindWebView(id, node.pages[page].id, node.id);
        registry->associateWebViewWithSiteNode(*view, node.id, url);
        registry->setSourceSiteNode(*view, node.id);
        registry->setWebViewActive(*view, WebViewRegistry::DisplacedWebViewDisposition::keep);
        view->load(url);
        view->finishLoad(url);
        current() = *findSiteNodeById(node.id);
        return view;
    }
    /// A web view of its own in the pool for page `index` of the node, bound to it and
    /// showing it, off screen (a pin's own web view).
    std::shared_ptr<test::FakeWebView> bindInBackground(const SiteNode& node, std::size_t index) {
        return test::bindInBackground(*engine, *registry, *graph, node, index);
    }
    Uuid boundPageOf(const Uuid& siteNodeId, const Uuid& webViewId) {
        return test::boundPageOf(*graph, siteNodeId, webViewId);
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

    /// The view model's graph (the fixture's `graph()`).
    MindmapGraph* graph = nullptr;
    std::unique_ptr<PageFlowHost> host;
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
    describe(moved, "Alpha notes");
    const std::size_t loadsBefore = view->loadedUrls.size();
    const Uuid from = topicOf(moved.id), to = topicOf(there.id);

    test::LogCapture log;
    drops->moveSiteNode(moved.id, from, to, std::nullopt, std::nullopt, std::nullopt);

    ASSERT_TRUE(current().get());
    const SiteNode copy = *current().get();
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
    scheduler.runUntilIdle();
    EXPECT_EQ(registry->getActiveWebView(), view) << "the page on show stays on show";
    EXPECT_EQ(view->loadedUrls.size(), loadsBefore);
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
    EXPECT_TRUE(summarisedInto(to, "Alpha notes"));
}

TEST_F(DropHandlerTest, WithoutAWebViewOnShowTheViewerOpensTheCopyOnTheNextTurn) {
    const SiteNode moved = addSiteNode("Reading", {"https://alpha.test/one"});
    const SiteNode there = addSiteNode("Elsewhere", {"https://beta.test/"});
    current() = moved;
    visit(moved);

    drops->moveSiteNode(moved.id, topicOf(moved.id), topicOf(there.id), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(current().get());
    const SiteNode copy = *current().get();
    EXPECT_NE(copy.id, moved.id);
    EXPECT_EQ(currentEntryNode(), copy.id);
    EXPECT_FALSE(registry->getActiveWebView()) << "not opened inside the drop";
    scheduler.runUntilIdle();
    // The copy's page is opened the ordinary way, and the visit counts for the copy.
    const auto opened = std::dynamic_pointer_cast<test::FakeWebView>(registry->getActiveWebView());
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->loadedUrls, std::vector<std::string>{"https://alpha.test/one"});
    EXPECT_EQ(registry->getSourceSiteNode(*opened), copy.id);
    ASSERT_TRUE(current().get());
    EXPECT_EQ(current().get()->id, copy.id);
    EXPECT_EQ(findSiteNodeById(copy.id)->maturity, copy.maturity + 1);
}

TEST_F(DropHandlerTest, MovingANodeThatIsNotOnShowLeavesTheViewerAlone) {
    const SiteNode shown = addSiteNode("Shown", {"https://shown.test/"});
    const SiteNode moved = addSiteNode("Moved", {"https://moved.test/"});
    const SiteNode there = addSiteNode("There", {"https://there.test/"});
    const auto view = show(shown);
    visit(shown);

    drops->moveSiteNode(moved.id, topicOf(moved.id), topicOf(there.id), std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(current().get()->id, shown.id);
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
    describe(source, "Basket notes");

    // Two hosts of one site at the top level: the drop is a merge, not a move.
    const auto found = drops->sameDomainMergeTarget(source.id, branchId, std::nullopt);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, target.id);
    EXPECT_FALSE(drops->sameDomainMergeTarget(source.id, branchId, Uuid::random()))
        << "another scope holds no such node";

    drops->moveSiteNode(source.id, branchId, branchId, std::nullopt, std::nullopt, target.id);
    const auto live = liveNodes(branchId);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live.front().id, target.id);
    ASSERT_EQ(live.front().activePages().size(), 2u);
    const Uuid mergedPage = live.front().activePages()[1].id;
    // The viewer shows the target on the page that replaced the one it showed, in the
    // same web view; the history names the target.
    ASSERT_TRUE(current().get());
    EXPECT_EQ(current().get()->id, target.id);
    EXPECT_EQ(current().get()->lastViewedPageId, mergedPage);
    EXPECT_EQ(nodeIn(branchId, target.id)->lastViewedPageId, mergedPage);
    EXPECT_EQ(registry->getSourceSiteNode(*view), target.id);
    EXPECT_EQ(boundPageOf(target.id, entryId), mergedPage);
    const auto entry = storedLedger().getCurrentEntry(1);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->siteNodeId, target.id);
    EXPECT_EQ(entry->pageId, mergedPage);
    EXPECT_TRUE(storedNode(source.id)->deletedAt);
    EXPECT_EQ(live.front().pages.size(), 2u) << "no web view was kept as a pin of its own";
    EXPECT_TRUE(summarisedInto(branchId, "Basket notes"));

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
    // follow.
    describe(dropped, "Dropped notes");
    drops->moveSiteNode(dropped.id, branchId, branchId, std::nullopt, anchor.id, std::nullopt);
    EXPECT_EQ(nodeIn(branchId, dropped.id)->parentId, anchor.id);
    EXPECT_FALSE(nodeIn(branchId, dropped.id)->deletedAt);
    EXPECT_EQ(storedNode(dropped.id)->parentId, anchor.id);
    EXPECT_TRUE(summarisedInto(branchId, "Dropped notes"));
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
    const SiteNode* merged = nodeIn(branchId, target.id);
    ASSERT_TRUE(merged);
    EXPECT_EQ(std::count_if(merged->pages.begin(), merged->pages.end(),
                            [id = entryId](const Page& page) { return page.isPinned() && page.boundWebViewId == id; }),
              1)
        << "the web view is kept as one pin";
    const Page* pin = nullptr;
    for (const auto& page : merged->pages)
        if (page.url.absoluteString() == "https://example.test/guide/chapter-2") pin = &page;
    ASSERT_TRUE(pin) << "the page the web view shows now is a page of the target";
    EXPECT_TRUE(pin->isPinned());
    EXPECT_EQ(pin->boundWebViewId, entryId);
    EXPECT_TRUE(registry->getWebView(entryId)) << "the web view stays alive";
    EXPECT_EQ(registry->getSourceSiteNode(*view), target.id);
    EXPECT_EQ(current().get()->id, target.id) << "the viewer showed the target already";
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
    EXPECT_EQ(current().get()->id, resident.id);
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
    EXPECT_EQ(current().get(), std::nullopt) << "nothing was on show: nothing is";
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
    describe(grouped, "Grouped notes");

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
    EXPECT_TRUE(summarisedInto(branchId, "Grouped notes"));
    EXPECT_EQ(subtopicIn(branchId, subtopic->id)->contentSummary, "") << "the subtopic left holds nothing now";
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
    describe(member, "Member notes");
    clearRefinementFlags();

    test::LogCapture log;
    drops->moveSubtopic(subtopic->id, from, to, std::nullopt, std::nullopt);
    ASSERT_TRUE(current().get());
    const SiteNode copy = *current().get();
    ASSERT_TRUE(nodeIn(to, copy.id));
    ASSERT_TRUE(copy.subtopicId);
    EXPECT_NE(*copy.subtopicId, subtopic->id);
    EXPECT_EQ(registry->getActiveWebView(), view);
    EXPECT_EQ(registry->getSourceSiteNode(*view), copy.id);
    EXPECT_EQ(currentEntryNode(), copy.id);
    const auto stored = storedNode(copy.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->subtopicId, copy.subtopicId);
    // The copied subtopic's summary climbs in its new topic; the old topic is rebuilt
    // and its name refined.
    ASSERT_TRUE(subtopicIn(to, *copy.subtopicId));
    EXPECT_NE(subtopicIn(to, *copy.subtopicId)->contentSummary.find("Member notes"), std::string::npos);
    EXPECT_TRUE(summarisedInto(to, "Member notes"));
    EXPECT_TRUE(topic(from).needsRefinement);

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
    ASSERT_TRUE(current().get());
    EXPECT_EQ(current().get()->id, result->siteNodeId);
    EXPECT_EQ(current().get()->subtopicId, group.id);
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
    describe(*findSiteNodeById(member), "Named notes");
    clearRefinementFlags();
    drops->reevaluateContainingSubtopicName(member);
    EXPECT_NE(subtopicIn(branchId, group.id)->contentSummary.find("Named notes"), std::string::npos);
    EXPECT_TRUE(summarisedInto(branchId, "Named notes"));
    const SiteNode loose = addSiteNodeBeside(node, "https://loose.test/");
    clearRefinementFlags();
    drops->reevaluateContainingSubtopicName(loose.id);
    EXPECT_FALSE(topic(branchId).needsRefinement);
}

TEST_F(DropHandlerTest, ANodeDroppedIntoASubtopicNeverNamedAsksForItsName) {
    const auto [grouped, group] = nodeInNewGroup("https://grouped.test/");
    const Uuid branchId = topicOf(grouped.id);
    const SiteNode loose = addSiteNodeBeside(grouped, "https://loose.test/");
    describe(loose, "Ropes and harnesses");
    auto namer = std::make_shared<test::NamingAIBackend>();
    namer->answer = [](std::size_t, const test::NamingAIBackend::Request&) { return std::string("Climbing gear"); };
    viewModel->aiBackendSelector().setCurrent(namer);
    drops->moveSiteNode(loose.id, branchId, branchId, group.id, std::nullopt, std::nullopt);
    EXPECT_EQ(nodeIn(branchId, loose.id)->subtopicId, group.id);
    scheduler.runUntilIdle();
    ASSERT_FALSE(namer->requests.empty()) << "the subtopic was asked its name";
    EXPECT_EQ(namer->requests.front().currentName, "Group");
    EXPECT_EQ(subtopicIn(branchId, group.id)->name, "Climbing gear");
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
    ASSERT_TRUE(current().get());
    EXPECT_EQ(current().get()->id, copyId);
    EXPECT_EQ(current().get()->subtopicId, target->id);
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
    clearRefinementFlags();
    drops->updateHistoryAfterMerge(result);
    ASSERT_TRUE(current().get());
    const Uuid copyId = current().get()->id;
    EXPECT_NE(copyId, shown.id);
    EXPECT_EQ(boundPageOf(shown.id, entryId), Uuid());
    EXPECT_NE(boundPageOf(copyId, entryId), Uuid());
    EXPECT_EQ(registry->getSourceSiteNode(*view), copyId);
    EXPECT_EQ(registry->getActiveWebView(), view);
    // The map brings the merged node into view, the history names it, and the merged
    // topic's name is refined.
    EXPECT_EQ(viewModel->scrollToSiteNodeId.get(), copyId);
    EXPECT_EQ(currentEntryNode(), copyId);
    EXPECT_EQ(host->recomputes, 1) << "the page trough follows the merged node";
    EXPECT_TRUE(topic(*result.targetBranchId).needsRefinement);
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

    drops->updateHistoryAfterMakeTopic(made);
    EXPECT_EQ(currentEntryNode(), copyId);
    EXPECT_EQ(registry->getSourceSiteNode(*view), copyId) << "the web view serves the copy";

    // A reorganisation names where the nodes stand now; an empty one changes nothing.
    const SiteNode other = addSiteNode("Other", {"https://other.test/"});
    drops->updateHistoryAfterAssistReorg({{copyId, other.id}}, {});
    EXPECT_EQ(currentEntryNode(), other.id);
    const auto servedAfterReorg = registry->getSourceSiteNode(*view);
    drops->updateHistoryAfterRefiling({}, {});
    EXPECT_EQ(currentEntryNode(), other.id) << "an empty refiling moves nothing";
    EXPECT_EQ(registry->getSourceSiteNode(*view), servedAfterReorg);
}
