// Drops of site nodes and subtopics through the view model, against a real database on
// the manual clock: moves within and across topics, merges into a node of the same
// site, and what follows them (the web views, the history, the viewer, the rows).

#include "BrowserViewModelFixture.h"

#include "Database/SiteNodeRepository.h"
#include "Services/AudioPlaybackService.h"

using namespace ombrel;
using test::BrowserViewModelTest;

namespace {

class BrowserViewModelDrops : public BrowserViewModelTest {
protected:
    Uuid topicOf(const Uuid& siteNodeId) { return graph().branches()[branchIndexOf(siteNodeId)].id; }

    const Branch& topic(const Uuid& branchId) { return graph().branches()[*graph().branchIndex(branchId)]; }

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

    /// Opens the node's page in a web view of the pool and makes it the page on show.
    std::shared_ptr<test::FakeWebView> show(const SiteNode& node) {
        viewModel->loadPageFromNode(node, std::nullopt, false);
        scheduler.runUntilIdle();
        auto view = std::dynamic_pointer_cast<test::FakeWebView>(registry->getActiveWebView());
        if (view) view->finishLoad(node.pages.front().url);
        scheduler.runUntilIdle();
        return view;
    }

    std::optional<db::SiteNodeRow> storedNode(const Uuid& id) {
        persist();
        return db::SiteNodeRepository(*database).findById(id);
    }

    /// A new topic whose one site node stands in a subtopic named "Group".
    std::pair<SiteNode, Subtopic> nodeInNewGroup(const std::string& url) {
        const SiteNode node = addSiteNode("Topic", {url});
        const auto subtopic = graph().makeSubtopic(node.id, topicOf(node.id), "Group");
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
        if (pair.view) pair.entryId = *registry->getWebViewId(*pair.view);
        return pair;
    }

    Uuid boundPageOf(const Uuid& siteNodeId, const Uuid& webViewId) {
        for (const auto& branch : graph().branches())
            for (const auto& node : branch.siteNodes)
                if (node.id == siteNodeId)
                    for (const auto& page : node.pages)
                        if (page.boundWebViewId == webViewId) return page.id;
        return Uuid();
    }
};

}  // namespace

TEST_F(BrowserViewModelDrops, TheNodeOnShowMovesToAnotherTopicWithItsWebViewAndItsHistory) {
    auto& vm = launch();
    const SiteNode moved = addSiteNode("Reading", {"https://alpha.test/one", "https://alpha.test/two"});
    const SiteNode there = addSiteNode("Elsewhere", {"https://beta.test/"});
    const auto view = show(moved);
    ASSERT_TRUE(view);
    const Uuid entryId = *registry->getWebViewId(*view);
    visit(moved);
    const std::size_t loadsBefore = view->loadedUrls.size();
    const Uuid from = topicOf(moved.id), to = topicOf(there.id);

    test::LogCapture log;
    vm.moveSiteNode(moved.id, from, to, std::nullopt, std::nullopt, std::nullopt);

    ASSERT_TRUE(vm.currentSiteNode.get());
    const SiteNode copy = *vm.currentSiteNode.get();
    EXPECT_NE(copy.id, moved.id);
    ASSERT_TRUE(nodeIn(to, copy.id)) << "the copy stands in the target topic";
    EXPECT_TRUE(nodeIn(from, moved.id)->deletedAt) << "the source stays as a closed record";
    // The same web view goes on showing the page, now as the copy's: nothing reloads.
    EXPECT_EQ(registry->getActiveWebView(), view);
    EXPECT_EQ(view->loadedUrls.size(), loadsBefore);
    EXPECT_EQ(registry->getSourceSiteNode(*view), copy.id);
    EXPECT_EQ(boundPageOf(copy.id, entryId), copy.pages.front().id);
    EXPECT_EQ(boundPageOf(moved.id, entryId), Uuid()) << "no closed page keeps a web view";
    EXPECT_TRUE(log.contains("🌳 moveSiteNode: relabeling live webview onto replica sitenode " + copy.id.toString()));
    // The history names the copy, in memory and in the file.
    const auto entry = ledger().getCurrentEntry(1);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->siteNodeId, copy.id);
    EXPECT_EQ(entry->pageId, copy.pages.front().id);
    const auto storedCopy = storedNode(copy.id);
    ASSERT_TRUE(storedCopy);
    EXPECT_EQ(storedCopy->branchId, to);
    EXPECT_TRUE(storedNode(moved.id)->deletedAt);
}

TEST_F(BrowserViewModelDrops, MovingANodeThatIsNotOnShowLeavesTheViewerAlone) {
    auto& vm = launch();
    const SiteNode shown = addSiteNode("Shown", {"https://shown.test/"});
    const SiteNode moved = addSiteNode("Moved", {"https://moved.test/"});
    const SiteNode there = addSiteNode("There", {"https://there.test/"});
    const auto view = show(shown);
    ASSERT_TRUE(view);
    visit(shown);

    vm.moveSiteNode(moved.id, topicOf(moved.id), topicOf(there.id), std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(vm.currentSiteNode.get()->id, shown.id);
    EXPECT_EQ(registry->getActiveWebView(), view);
    EXPECT_EQ(ledger().getCurrentEntry(1)->siteNodeId, shown.id);
    EXPECT_EQ(liveNodes(topicOf(there.id)).size(), 2u);

    // A refused move (the target topic is not there) changes nothing at all.
    const auto before = graph().branches();
    vm.moveSiteNode(shown.id, topicOf(shown.id), Uuid::random(), std::nullopt, std::nullopt, std::nullopt);
    vm.appendSiteNodeToTopLevel(shown.id, topicOf(shown.id), Uuid::random());
    EXPECT_EQ(graph().branches(), before);
}

TEST_F(BrowserViewModelDrops, ADropBesideANodeOfTheSameSiteMergesIntoIt) {
    auto& vm = launch();
    const auto [target, source, branchId, view, entryId] =
        sameSitePairShowingSource("https://www.example.test/front", "https://shop.example.test/basket");
    ASSERT_TRUE(view);
    visit(source);

    // Two hosts of one site at the top level: the drop is a merge, not a move.
    const auto found = vm.sameDomainMergeTarget(source.id, branchId, std::nullopt);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, target.id);
    EXPECT_FALSE(vm.sameDomainMergeTarget(source.id, branchId, Uuid::random())) << "another scope holds no such node";

    test::LogCapture log;
    vm.moveSiteNode(source.id, branchId, branchId, std::nullopt, std::nullopt, target.id);
    const auto live = liveNodes(branchId);
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live.front().id, target.id);
    ASSERT_EQ(live.front().activePages().size(), 2u);
    const Uuid mergedPage = live.front().activePages()[1].id;
    // The viewer shows the target on the page that replaced the one it showed, in the
    // same web view; the history names the target.
    ASSERT_TRUE(vm.currentSiteNode.get());
    EXPECT_EQ(vm.currentSiteNode.get()->id, target.id);
    EXPECT_EQ(vm.currentSiteNode.get()->lastViewedPageId, mergedPage);
    EXPECT_EQ(registry->getSourceSiteNode(*view), target.id);
    EXPECT_EQ(boundPageOf(target.id, entryId), mergedPage);
    const auto entry = ledger().getCurrentEntry(1);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->siteNodeId, target.id);
    EXPECT_EQ(entry->pageId, mergedPage);
    EXPECT_TRUE(storedNode(source.id)->deletedAt);
    EXPECT_FALSE(log.contains("roamed source view"));

    // A node never merges into itself.
    vm.mergeSiteNodeOnDrop(target.id, target.id, branchId);
    EXPECT_EQ(liveNodes(branchId).size(), 1u);
}

TEST_F(BrowserViewModelDrops, OnlyLiveRootNodesOfTheDropScopeWithAHostAreMergeTargets) {
    auto& vm = launch();
    const SiteNode anchor = addSiteNode("Scope", {"https://other.test/"});
    const Uuid branchId = topicOf(anchor.id);
    const SiteNode nested = addSiteNodeBeside(anchor, "https://site.test/nested");
    const SiteNode dropped = addSiteNodeBeside(anchor, "https://www.site.test/dropped");
    const SiteNode fileA = addSiteNodeBeside(anchor, "file:///home/user/a.html");
    const SiteNode fileB = addSiteNodeBeside(anchor, "file:///tmp/b.html");
    const SiteNode blankA = addSiteNodeBeside(anchor, "about:blank");
    const SiteNode blankB = addSiteNodeBeside(anchor, "about:blank");
    // The only node of the same site sits under another node: no target.
    graph().reorderSiteNode(nested.id, branchId, std::nullopt, anchor.id, std::nullopt);
    EXPECT_FALSE(vm.sameDomainMergeTarget(dropped.id, branchId, std::nullopt));
    // Local files share one site; pages without a host never merge.
    const auto file = vm.sameDomainMergeTarget(fileB.id, branchId, std::nullopt);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->id, fileA.id);
    EXPECT_FALSE(vm.sameDomainMergeTarget(blankB.id, branchId, std::nullopt));
    EXPECT_FALSE(vm.sameDomainMergeTarget(blankA.id, branchId, std::nullopt));
    // Not a merge: the node moves under the other one and keeps its id.
    vm.moveSiteNode(dropped.id, branchId, branchId, std::nullopt, anchor.id, std::nullopt);
    EXPECT_EQ(nodeIn(branchId, dropped.id)->parentId, anchor.id);
    EXPECT_FALSE(nodeIn(branchId, dropped.id)->deletedAt);
    EXPECT_EQ(storedNode(dropped.id)->parentId, anchor.id);
}

TEST_F(BrowserViewModelDrops, AWebViewThatWanderedOffItsPageBecomesALivePinOfTheTarget) {
    auto& vm = launch();
    const auto [target, source, branchId, view, entryId] =
        sameSitePairShowingSource("https://docs.example.test/start", "https://example.test/guide");
    ASSERT_TRUE(view);
    // The user clicked on to another page of the site inside that web view.
    view->setUrl(*Url::parse("https://example.test/guide/chapter-2"));
    view->setTitle("Chapter 2");
    show(target);  // another node on show now

    test::LogCapture log;
    vm.mergeSiteNodeOnDrop(source.id, target.id, branchId);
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
    EXPECT_EQ(vm.currentSiteNode.get()->id, target.id) << "the viewer showed the target already";
}

TEST_F(BrowserViewModelDrops, ANodeArrivingBesideANodeOfItsSiteInAnotherTopicMergesIntoIt) {
    auto& vm = launch();
    const SiteNode source = addSiteNode("From", {"https://news.example.test/a"});
    const SiteNode resident = addSiteNode("To", {"https://example.test/b"});
    const Uuid from = topicOf(source.id), to = topicOf(resident.id);
    const auto view = show(source);
    ASSERT_TRUE(view);
    visit(source);

    vm.appendSiteNodeToTopLevel(source.id, from, to);
    const auto live = liveNodes(to);
    ASSERT_EQ(live.size(), 1u) << "the copy was folded into the node already there";
    EXPECT_EQ(live.front().activePages().size(), 2u);
    EXPECT_EQ(vm.currentSiteNode.get()->id, resident.id);
    EXPECT_EQ(registry->getSourceSiteNode(*view), resident.id);
    EXPECT_EQ(ledger().getCurrentEntry(1)->siteNodeId, resident.id);
    EXPECT_TRUE(topic(from).deletedAt) << "a topic left with no live node closes";
}

TEST_F(BrowserViewModelDrops, AnAppendToAnotherTopicPutsTheCopyLastAtTheTopLevel) {
    auto& vm = launch();
    const SiteNode first = addSiteNode("Target", {"https://first.test/"});
    const SiteNode second = addSiteNodeBeside(first, "https://second.test/");
    const Uuid to = topicOf(first.id);
    graph().makeSubtopic(second.id, to, "Group");
    const SiteNode moved = addSiteNode("Source", {"https://moved.test/"});
    const SiteNode child = addSiteNodeBeside(moved, "https://child.test/");
    const Uuid from = topicOf(moved.id);
    graph().reorderSiteNode(child.id, from, std::nullopt, moved.id, std::nullopt);

    vm.appendSiteNodeToTopLevel(moved.id, from, to);
    const auto live = liveNodes(to);
    ASSERT_EQ(live.size(), 4u) << "the node came with the node below it";
    const SiteNode& last = live.back();
    EXPECT_EQ(last.url().absoluteString(), "https://moved.test/");
    EXPECT_FALSE(last.subtopicId);
    EXPECT_FALSE(last.parentId);
    EXPECT_EQ(vm.currentSiteNode.get(), std::nullopt) << "nothing was on show: nothing is";
    const auto stored = storedNode(last.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->branchId, to);
}

TEST_F(BrowserViewModelDrops, AnAppendWithinATopicTakesTheNodeOutOfItsSubtopic) {
    auto& vm = launch();
    const SiteNode first = addSiteNode("Topic", {"https://first.test/"});
    const Uuid branchId = topicOf(first.id);
    const SiteNode grouped = addSiteNodeBeside(first, "https://grouped.test/");
    const auto subtopic = graph().makeSubtopic(grouped.id, branchId, "Group");
    ASSERT_TRUE(subtopic);
    addSiteNodeBeside(first, "https://last.test/");

    vm.appendSiteNodeToTopLevel(grouped.id, branchId, branchId);
    const auto live = liveNodes(branchId);
    EXPECT_EQ(live.back().id, grouped.id) << "same id, last in the list";
    EXPECT_FALSE(live.back().subtopicId);
    for (const auto& s : topic(branchId).subtopics)
        if (s.id == subtopic->id) {
            EXPECT_TRUE(s.deletedAt) << "the emptied subtopic goes";
        }
    EXPECT_FALSE(storedNode(grouped.id)->subtopicId);
}

TEST_F(BrowserViewModelDrops, ASubtopicMovedToAnotherTopicTakesTheNodeOnShowAlong) {
    auto& vm = launch();
    const SiteNode member = addSiteNode("Source", {"https://member.test/a", "https://member.test/b"});
    const Uuid from = topicOf(member.id);
    addSiteNodeBeside(member, "https://stays.test/");
    const auto subtopic = graph().makeSubtopic(member.id, from, "Group");
    ASSERT_TRUE(subtopic);
    const SiteNode there = addSiteNode("Target", {"https://there.test/"});
    const Uuid to = topicOf(there.id);
    const auto view = show(*vm.findSiteNodeById(member.id));
    ASSERT_TRUE(view);
    visit(member);

    test::LogCapture log;
    vm.moveSubtopic(subtopic->id, from, to, std::nullopt, std::nullopt);
    ASSERT_TRUE(vm.currentSiteNode.get());
    const SiteNode copy = *vm.currentSiteNode.get();
    ASSERT_TRUE(nodeIn(to, copy.id));
    ASSERT_TRUE(copy.subtopicId);
    EXPECT_NE(*copy.subtopicId, subtopic->id);
    EXPECT_EQ(registry->getActiveWebView(), view);
    EXPECT_EQ(registry->getSourceSiteNode(*view), copy.id);
    EXPECT_TRUE(log.contains("🌳 moveSubtopic: relabeling live webview onto replica sitenode " + copy.id.toString()));
    EXPECT_EQ(ledger().getCurrentEntry(1)->siteNodeId, copy.id);
    const auto stored = storedNode(copy.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->subtopicId, copy.subtopicId);

    // Within one topic the subtopic keeps its id; under itself it does not move at all.
    const Uuid moved = *copy.subtopicId;
    vm.moveSubtopic(moved, to, to, moved, std::nullopt);
    for (const auto& s : topic(to).subtopics)
        if (s.id == moved) {
            EXPECT_FALSE(s.parentId);
        }
}

TEST_F(BrowserViewModelDrops, TheViewerFollowsANodeTheCanvasMovedIntoASubtopic) {
    auto& vm = launch();
    const auto [grouped, group] = nodeInNewGroup("https://grouped.test/");
    const Uuid branchId = topicOf(grouped.id);
    const Subtopic* subtopic = &group;
    const SiteNode loose = addSiteNodeBeside(grouped, "https://loose.test/");
    const auto view = show(loose);
    ASSERT_TRUE(view);
    visit(loose);

    const auto result = graph().moveSiteNodeToSubtopic(loose.id, subtopic->id, branchId);
    ASSERT_TRUE(result);
    vm.followSiteNodeIntoSubtopic(*result, subtopic->id, branchId);
    ASSERT_TRUE(vm.currentSiteNode.get());
    EXPECT_EQ(vm.currentSiteNode.get()->id, result->siteNodeId);
    EXPECT_EQ(vm.currentSiteNode.get()->subtopicId, subtopic->id);
    EXPECT_EQ(registry->getSourceSiteNode(*view), result->siteNodeId);
    EXPECT_EQ(ledger().getCurrentEntry(1)->siteNodeId, result->siteNodeId);
}

TEST_F(BrowserViewModelDrops, ASubtopicIsNamedOnlyBeforeItWasNamedAndOnceItHoldsARealTitle) {
    auto& vm = launch();
    const auto [node, group] = nodeInNewGroup("https://named.test/");
    const Uuid branchId = topicOf(node.id);
    const Subtopic* subtopic = &group;
    const Uuid member = liveNodes(branchId).front().id;
    struct Case {
        std::string title;
        bool refined;
        bool named;
    } cases[] = {{"Loading...", false, false}, {"", false, false}, {"A real title", false, true}, {"A real title", true, false}};
    for (const auto& c : cases) {
        graph().editBranch(*graph().branchIndex(branchId), [&](Branch& b) {
            for (auto& n : b.siteNodes)
                if (n.id == member)
                    for (auto& p : n.pages) p.title = c.title;
            for (auto& s : b.subtopics)
                if (s.id == subtopic->id) s.nameLastRefined = c.refined ? std::optional<Date>(Date::now()) : std::nullopt;
        });
        EXPECT_EQ(vm.shouldAutoNameSubtopic(subtopic->id, branchId), c.named) << "title '" << c.title << "'";
    }
    EXPECT_FALSE(vm.shouldAutoNameSubtopic(subtopic->id, Uuid::random()));
    EXPECT_FALSE(vm.shouldAutoNameSubtopic(Uuid::random(), branchId));

    // Re-evaluating rebuilds the node's summary from its pages and carries it into its
    // subtopic and the topic.
    graph().editBranch(*graph().branchIndex(branchId), [&](Branch& b) {
        for (auto& n : b.siteNodes)
            if (n.id == member)
                for (auto& p : n.pages) p.title = "About gardens";
    });
    vm.reevaluateContainingSubtopicName(member);
    for (const auto& s : topic(branchId).subtopics)
        if (s.id == subtopic->id) {
            EXPECT_EQ(s.contentSummary, "About gardens");
        }
    EXPECT_EQ(topic(branchId).contentSummary, "[Group]: About gardens");
}

TEST_F(BrowserViewModelDrops, MergingTheSubtopicOnShowKeepsItsWebViewOnTheCopy) {
    auto& vm = launch();
    const SiteNode shown = addSiteNode("Topic", {"https://shown.test/a", "https://shown.test/b"});
    const Uuid branchId = topicOf(shown.id);
    const SiteNode other = addSiteNodeBeside(shown, "https://other.test/");
    const auto source = graph().makeSubtopic(shown.id, branchId, "Source");
    const auto target = graph().makeSubtopic(other.id, branchId, "Target");
    ASSERT_TRUE(source && target);
    const auto view = show(*vm.findSiteNodeById(shown.id));
    ASSERT_TRUE(view);
    const Uuid entryId = *registry->getWebViewId(*view);
    visit(shown);

    // Refused merges answer nothing and change nothing.
    EXPECT_FALSE(graph().mergeSubtopic(source->id, source->id, branchId));
    EXPECT_FALSE(graph().mergeSubtopic(source->id, Uuid::random(), branchId));

    const auto merged = graph().mergeSubtopic(source->id, target->id, branchId);
    ASSERT_TRUE(merged);
    ASSERT_EQ(merged->siteNodeIdRemap.count(shown.id), 1u);
    EXPECT_EQ(merged->pageIdRemap.size(), 2u);
    vm.followSubtopicMerge(*merged, target->id, branchId);
    const Uuid copyId = merged->siteNodeIdRemap.at(shown.id);
    ASSERT_TRUE(vm.currentSiteNode.get());
    EXPECT_EQ(vm.currentSiteNode.get()->id, copyId);
    EXPECT_EQ(vm.currentSiteNode.get()->subtopicId, target->id);
    EXPECT_EQ(registry->getActiveWebView(), view);
    EXPECT_EQ(registry->getSourceSiteNode(*view), copyId);
    EXPECT_EQ(boundPageOf(shown.id, entryId), Uuid()) << "the closed node keeps no web view";
    EXPECT_NE(boundPageOf(copyId, entryId), Uuid());
    EXPECT_EQ(ledger().getCurrentEntry(1)->siteNodeId, copyId);
    const auto stored = storedNode(copyId);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->subtopicId, target->id);
}

TEST_F(BrowserViewModelDrops, MergingTheTopicOnShowLeavesNoWebViewOnAClosedPage) {
    auto& vm = launch();
    const SiteNode shown = addSiteNode("Source", {"https://shown.test/"});
    const SiteNode there = addSiteNode("Target", {"https://there.test/"});
    const auto view = show(shown);
    ASSERT_TRUE(view);
    const Uuid entryId = *registry->getWebViewId(*view);
    visit(shown);

    const auto result = graph().mergeBranch(topicOf(shown.id), topicOf(there.id));
    ASSERT_TRUE(result.success);
    vm.updateHistoryAfterMerge(result);
    ASSERT_TRUE(vm.currentSiteNode.get());
    const Uuid copyId = vm.currentSiteNode.get()->id;
    EXPECT_NE(copyId, shown.id);
    EXPECT_EQ(boundPageOf(shown.id, entryId), Uuid());
    EXPECT_NE(boundPageOf(copyId, entryId), Uuid());
    EXPECT_EQ(registry->getSourceSiteNode(*view), copyId);
    EXPECT_EQ(registry->getActiveWebView(), view);
}

TEST_F(BrowserViewModelDrops, OnlyAFormChainsFinishedLoadInAFiledPageSchedulesItsPropagation) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Forms", {"https://forms.test/a"});
    const auto view = show(node);
    ASSERT_TRUE(view);
    const Uuid branchId = topicOf(node.id);
    EXPECT_FALSE(vm.hasPendingFormSubmitRefinement(branchId)) << "an ordinary load";
    // The page posts a form; the load it starts finishes.
    vm.setupURLObservation(view);
    vm.noteFormSubmitted(*view);
    view->load(*Url::parse("https://forms.test/thanks"));
    scheduler.runUntilIdle();
    view->finishLoad(*Url::parse("https://forms.test/thanks"));
    scheduler.runUntilIdle();
    EXPECT_TRUE(vm.hasPendingFormSubmitRefinement(branchId));
    scheduler.advance(BrowserViewModel::kFormSubmitPropagationSeconds);
    scheduler.runUntilIdle();
    EXPECT_FALSE(vm.hasPendingFormSubmitRefinement(branchId));
    view->load(*Url::parse("https://forms.test/again"));
    scheduler.runUntilIdle();
    view->finishLoad(*Url::parse("https://forms.test/again"));
    scheduler.runUntilIdle();
    EXPECT_FALSE(vm.hasPendingFormSubmitRefinement(branchId)) << "the chain ended with its first finished load";
}
