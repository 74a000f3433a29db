/*
 * Checks the functions through which the sidebar's list reads the map graph: building rows,
 * looking up a topic, its menu and a row's site node, and watching for changes. The fixture
 * launches the browser and lets the scheduler settle before it adds one site node, whose topic the
 * tests then use.
 */
#include "App/Sidebar/SidebarGraph.h"

#include "Models/MindmapGraph.h"
#include "ViewModels/BrowserViewModelFixture.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

/// What the sidebar's list reads of a real map graph.
class SidebarGraphTest : public BrowserViewModelTest {
protected:
    void SetUp() override {
        BrowserViewModelTest::SetUp();
        launch();
        scheduler.runUntilIdle();
        birds = addSiteNode("Birds", {"https://birds.example/"});
        // The result is dereferenced unchecked, so the node must already belong to a topic at this
        // point.
        topicId = viewModel->findBranchContaining(birds.id)->id;
    }
    SiteNode birds;
    Uuid topicId;
};

TEST_F(SidebarGraphTest, TheListReadsItsRowsMenusAndSiteNodesFromTheMap) {
    sidebar::SidebarListModel rows;
    sidebar::rebuildRows(rows, graph(), std::chrono::microseconds::zero());
    ASSERT_TRUE(rows.headerRow(topicId));
    ASSERT_TRUE(rows.siteNodeRow(birds.id));

    EXPECT_TRUE(sidebar::holdsTopic(graph(), topicId));
    EXPECT_FALSE(sidebar::holdsTopic(graph(), Uuid::random()));
    EXPECT_FALSE(sidebar::topicMenu(graph(), topicId).empty());
    EXPECT_TRUE(sidebar::topicMenu(graph(), Uuid::random()).empty()) << "no topic, no menu";

    std::vector<Uuid> handed;
    const auto take = [&](const SiteNode& node) { handed.push_back(node.id); };
    // The callback runs for the site node's row and is skipped for the header's, so one id is
    // collected from two calls.
    sidebar::withRowSiteNode(graph(), rows.rows()[*rows.siteNodeRow(birds.id)], take);
    sidebar::withRowSiteNode(graph(), rows.rows()[*rows.headerRow(topicId)], take);
    EXPECT_EQ(handed, std::vector<Uuid>{birds.id}) << "a header row shows no site node";
}

TEST_F(SidebarGraphTest, TheListHearsOfEveryChangeItShows) {
    int changes = 0;
    auto connections = sidebar::watchList(graph(), [&] { ++changes; });
    addSiteNode("Boats", {"https://boats.example/"});
    // No exact count is expected, since adding one node may signal more than once.
    EXPECT_GT(changes, 0);
    // The callback holds a reference to the local counter, so the connections must be cut before
    // the test returns.
    for (auto& connection : connections) connection.disconnect();
    changes = 0;
    addSiteNode("Bells", {"https://bells.example/"});
    EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace ombrel::test
