// Drops through the view model, against a real database on the manual clock: what the
// drop handler's host does with what it asks (a web view kept as a live pin, the
// summaries the topic upkeep rebuilds), and the propagation after a submitted form.
// The drop handler's own tests are in tests/ViewModels/Drops/.

#include "BrowserViewModelFixture.h"

#include "ViewModels/Drops/DropHandler.h"
#include "ViewModels/FollowUps/NavigationFollowUps.h"
#include "ViewModels/Loading/PageActivator.h"
#include "ViewModels/Loading/PageLoader.h"
#include "ViewModels/Upkeep/TopicUpkeep.h"

using namespace ombrel;
using test::BrowserViewModelTest;

namespace {

class BrowserViewModelDrops : public BrowserViewModelTest {
protected:
    Uuid topicOf(const Uuid& siteNodeId) { return graph().branches()[branchIndexOf(siteNodeId)].id; }

    const Branch& topic(const Uuid& branchId) { return graph().branches()[*graph().branchIndex(branchId)]; }

    /// Opens the node's page in a web view of the pool and makes it the page on show.
    std::shared_ptr<test::FakeWebView> show(const SiteNode& node) {
        viewModel->activation().loadPageFromNode(node, std::nullopt, false);
        scheduler.runUntilIdle();
        auto view = std::dynamic_pointer_cast<test::FakeWebView>(registry->getActiveWebView());
        if (view) view->finishLoad(node.pages.front().url);
        scheduler.runUntilIdle();
        return view;
    }
};

}  // namespace

TEST_F(BrowserViewModelDrops, AWebViewThatWanderedOffItsPageBecomesALivePinOfTheTarget) {
    auto& vm = launch();
    // Two root nodes of one site side by side, the source on show.
    const SiteNode target = addSiteNode("Site", {"https://docs.example.test/start"});
    const SiteNode source = addSiteNodeBeside(target, "https://example.test/guide");
    const Uuid branchId = topicOf(target.id);
    const auto view = show(source);
    ASSERT_TRUE(view);
    const Uuid entryId = *registry->getWebViewId(*view);
    // The user clicked on to another page of the site inside that web view.
    view->setUrl(*Url::parse("https://example.test/guide/chapter-2"));
    view->setTitle("Chapter 2");
    show(target);  // another node on show now

    vm.drops().mergeSiteNodeOnDrop(source.id, target.id, branchId);
    const Page* pin = nullptr;
    for (const auto& node : topic(branchId).siteNodes)
        if (node.id == target.id)
            for (const auto& page : node.pages)
                if (page.url.absoluteString() == "https://example.test/guide/chapter-2") pin = &page;
    ASSERT_TRUE(pin) << "the page the web view shows now is a page of the target";
    EXPECT_TRUE(pin->isPinned());
    EXPECT_EQ(pin->boundWebViewId, entryId);
    EXPECT_TRUE(registry->getWebView(entryId)) << "the web view stays alive";
    EXPECT_EQ(registry->getSourceSiteNode(*view), target.id);
    EXPECT_EQ(vm.currentSiteNode.get()->id, target.id) << "the viewer showed the target already";
}

TEST_F(BrowserViewModelDrops, ReevaluatingASubtopicRebuildsItsSummaryThroughTheTopicUpkeep) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Topic", {"https://named.test/"});
    const Uuid branchId = topicOf(node.id);
    const auto subtopic = graph().makeSubtopic(node.id, branchId, "Group");
    ASSERT_TRUE(subtopic);
    const Uuid member = node.id;

    // Re-evaluating rebuilds the node's summary from its pages and carries it into its
    // subtopic and the topic.
    graph().editBranch(*graph().branchIndex(branchId), [&](Branch& b) {
        for (auto& n : b.siteNodes)
            if (n.id == member)
                for (auto& p : n.pages) p.title = "About gardens";
    });
    vm.drops().reevaluateContainingSubtopicName(member);
    for (const auto& s : topic(branchId).subtopics)
        if (s.id == subtopic->id) {
            EXPECT_EQ(s.contentSummary, "About gardens");
        }
    EXPECT_EQ(topic(branchId).contentSummary, "[Group]: About gardens");
}

TEST_F(BrowserViewModelDrops, OnlyAFormChainsFinishedLoadInAFiledPageSchedulesItsPropagation) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Forms", {"https://forms.test/a"});
    const auto view = show(node);
    ASSERT_TRUE(view);
    const Uuid branchId = topicOf(node.id);
    auto& submits = vm.topicUpkeep().formSubmits();
    EXPECT_FALSE(submits.hasPendingPropagation(branchId)) << "an ordinary load";
    // The page posts a form (the navigation rules tell it); the load it starts finishes.
    vm.loader().setupURLObservation(view);
    vm.followUps().makeDelegateFollowUps().formSubmitted(*view);
    view->load(*Url::parse("https://forms.test/thanks"));
    scheduler.runUntilIdle();
    view->finishLoad(*Url::parse("https://forms.test/thanks"));
    scheduler.runUntilIdle();
    EXPECT_TRUE(submits.hasPendingPropagation(branchId));
    scheduler.advance(FormSubmitPropagation::kDelaySeconds);
    scheduler.runUntilIdle();
    EXPECT_FALSE(submits.hasPendingPropagation(branchId));
    view->load(*Url::parse("https://forms.test/again"));
    scheduler.runUntilIdle();
    view->finishLoad(*Url::parse("https://forms.test/again"));
    scheduler.runUntilIdle();
    EXPECT_FALSE(submits.hasPendingPropagation(branchId)) << "the chain ended with its first finished load";
}
