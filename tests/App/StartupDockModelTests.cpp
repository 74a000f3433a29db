#include "App/BrowserWindowModelPagesFixture.h"

#include "App/StartupDockModel.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

using StartupDockModelTest = BrowserWindowModelPagesTest;

// A page dropped on the dock becomes one of its tiles and leaves it again on "remove";
// the dock is told each time.
TEST_F(StartupDockModelTest, ADroppedPageIsATileUntilRemoved) {
    const SiteNode node = addNode({page("https://dock.example/a", 1), page("https://dock.example/b", 2)});
    auto& dock = root->startupDock();
    EXPECT_TRUE(dock.entries().empty());
    int changes = 0;
    const auto connection = dock.changed().connect([&] { ++changes; });

    dock.dropPage(node.pages[1].id, node.id, std::nullopt);
    settle();
    auto tiles = dock.entries();
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].pageId, node.pages[1].id);
    EXPECT_EQ(tiles[0].siteNodeId, node.id);
    EXPECT_GT(changes, 0);

    changes = 0;
    dock.remove(node.pages[1].id, node.id);
    settle();
    EXPECT_TRUE(dock.entries().empty());
    EXPECT_GT(changes, 0);
}

}  // namespace
}  // namespace ombrel::test
