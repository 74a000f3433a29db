/*
 * Checks the order, nesting and current mark of the stack list over a launched browser's graph.
 * Two topics are built at different times, one of them with a child, a sibling and a removed node,
 * and the rows are then flattened to text for one comparison.
 */
#include "App/StackListModel.h"

#include "ViewModels/BrowserViewModelFixture.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

using StackListTest = BrowserViewModelTest;

TEST_F(StackListTest, TopicsComeMostRecentFirstWithTheirLiveSiteNodesChildrenBelowParents) {
    launch();
    scheduler.runUntilIdle();
    const SiteNode older = addSiteNode("Older", {"https://older.example/"});
    // Moves the clock on so that the two topics do not share a time and their order is settled.
    scheduler.advance(5);
    const SiteNode parent = addSiteNode("Newer", {"https://parent.example/"});
    SiteNode child({Page(*Url::parse("https://child.example/"), "Child")});
    child.parentId = parent.id;
    const SiteNode sibling = addSiteNodeBeside(parent, "https://sibling.example/");
    // The child is stored after the sibling but expected before it, because it follows its parent.
    graph().addSiteNodeToBranch(graph().branches()[branchIndexOf(parent.id)].id, child);
    const SiteNode gone = addSiteNodeBeside(parent, "https://gone.example/");
    graph().pruneSiteNode(gone.id, false);
    graph().touchBranchContainingSiteNode(parent.id);

    const auto rows = app::stackListRows(graph(), sibling.id);
    std::vector<std::string> seen;
    // Two spaces stand for each level of depth, and a topic row shows as a bare "# " since its
    // subtitle is empty.
    for (const auto& row : rows)
        seen.push_back(std::string(row.kind == app::StackListRow::Kind::topic ? "# " : "") +
                       std::string(static_cast<std::size_t>(row.depth) * 2, ' ') + row.subtitle);
    EXPECT_EQ(seen, (std::vector<std::string>{"# ", "parent.example", "  child.example", "sibling.example", "# ",
                                              "older.example"}));
    for (const auto& row : rows) {
        // Topic rows carry no site node and are passed over here.
        if (row.siteNode) {
            EXPECT_EQ(row.isCurrent, row.siteNode->id == sibling.id);
        }
    }
    (void)older;
}

}  // namespace
}  // namespace ombrel::test
