/*
 * Checks that pages and topics the user has closed are passed over by the load-on-startup flag and
 * by the warm-up of flagged pins. The test pins a page through the view model, closes the page or
 * its topic in the graph, then counts the registry's entries: none means that no web view was made
 * for it.
 */
#include "BrowserViewModelFixture.h"

#include "Database/PageRepository.h"
#include "ViewModels/Pins/PinKeeper.h"
#include "ViewModels/Startup/StartupTiles.h"

using namespace ombrel;
using test::BrowserViewModelTest;
using test::FakeWebView;

namespace {

class BrowserViewModelLivePins : public BrowserViewModelTest {
protected:
    FakeWebView* fake(const platform::WebViewPtr& view) { return static_cast<FakeWebView*>(view.get()); }

    Page pageOf(const Uuid& siteNodeId, std::size_t index) {
        const auto location = graph().findSiteNode(siteNodeId);
        return location->pages[index];
    }

    // Toggles only a page that is not pinned yet, so a repeated call cannot unpin it.
    void pin(const SiteNode& node, std::size_t index) {
        if (!pageOf(node.id, index).isPinned()) viewModel->pins().togglePagePinned(node.id, node.pages[index].id);
    }

    std::optional<Page> storedPage(const Uuid& pageId) {
        persist();
        return db::PageRepository(*database).findById(pageId);
    }
};

}  // namespace

TEST_F(BrowserViewModelLivePins, ClosedPagesAndTopicsAreNeverFlaggedOrWarmedAtStart) {
    auto& vm = launch();
    const SiteNode node = addSiteNode("Closed", {"https://closed.test/a", "https://closed.test/b"});
    // A pinned page closed afterwards.
    pin(node, 1);
    graph().editBranch(branchIndexOf(node.id), [&](Branch& branch) { branch.siteNodes[0].pages[1].deletedAt = Date::now(); });

    vm.startupTiles().setLoadOnStartup(true, node.pages[1].id, node.id, true);
    EXPECT_FALSE(pageOf(node.id, 1).loadOnStartupAt);
    EXPECT_EQ(registry->entryCount(), 0u);

    // A flagged pin of a topic closed since is not warmed at start.
    const SiteNode other = addSiteNode("Gone", {"https://gone.test/"});
    pin(other, 0);
    // The flag is set while the topic is still open; the close follows, which leaves it to the
    // warm-up to pass this pin over.
    vm.startupTiles().setLoadOnStartup(true, other.pages[0].id, other.id, false);
    graph().closeBranch(graph().branches()[branchIndexOf(other.id)].id);
    vm.startupTiles().preloadStartupPins();
    scheduler.runUntilIdle();
    EXPECT_EQ(registry->entryCount(), 0u);
}
