/*
 * Drives the sidebar's fold and pin commands against a launched browser's graph. SetUp makes one
 * topic with one node, row() builds the row a click would come from, and topic() reads the result
 * back from the view model. Commands toggle, so each test step depends on the state the one before
 * it left.
 */
#include "App/Sidebar/SidebarListModel.h"

#include "Models/MindmapGraph.h"
#include "ViewModels/BrowserViewModelFixture.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

using sidebar::SidebarRow;

/// A row's chevron and a topic header's pin, acting on a real map graph.
class SidebarRowCommandsTest : public BrowserViewModelTest {
protected:
    // The launch must have settled before the node is added, and the node must exist before its
    // topic can be looked up.
    void SetUp() override {
        BrowserViewModelTest::SetUp();
        launch();
        scheduler.runUntilIdle();
        node = addSiteNode("Birds", {"https://birds.example/"});
        branchId = viewModel->findBranchContaining(node.id)->id;
    }
    // Returns a fresh copy on each call; a Branch kept from before a command would still show the
    // old flags.
    Branch topic() { return *viewModel->findBranchContaining(node.id); }
    SidebarRow row(SidebarRow::Kind kind, std::optional<Uuid> siteNodeId = std::nullopt) {
        SidebarRow r;
        r.kind = kind;
        r.branchId = branchId;
        r.siteNodeId = siteNodeId;
        return r;
    }

    SiteNode node;
    Uuid branchId;
};

TEST_F(SidebarRowCommandsTest, TheChevronFoldsWhatItsRowShowsAndThePinPinsTheTopic) {
    sidebar::toggleRowCollapsed(graph(), row(SidebarRow::Kind::topicHeader));
    EXPECT_TRUE(topic().isCollapsed);
    sidebar::toggleRowCollapsed(graph(), row(SidebarRow::Kind::topicHeader));
    EXPECT_FALSE(topic().isCollapsed);

    sidebar::toggleRowCollapsed(graph(), row(SidebarRow::Kind::siteNode, node.id));
    EXPECT_TRUE(topic().findSiteNode(node.id, false)->isCollapsed);
    EXPECT_FALSE(topic().isCollapsed) << "a site node's chevron leaves its topic open";

    // The version is compared instead of one flag, so the check is not tied to a particular topic
    // or node.
    const auto version = graph().collapseStateVersion.get();
    sidebar::toggleRowCollapsed(graph(), row(SidebarRow::Kind::newTopic));
    EXPECT_EQ(graph().collapseStateVersion.get(), version) << "the new topic button folds nothing";

    sidebar::toggleBranchPinned(graph(), branchId);
    EXPECT_TRUE(topic().isPinned);
    sidebar::toggleBranchPinned(graph(), branchId);
    EXPECT_FALSE(topic().isPinned);
}

}  // namespace
}  // namespace ombrel::test
