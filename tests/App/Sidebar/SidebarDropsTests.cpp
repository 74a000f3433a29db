/*
 * Checks what a drop on a sidebar row asks of the map. Site node and subtopic drops answer with a
 * variant, which is std::monostate when nothing is to be done, while a topic drop reorders the
 * graph itself. The rows are a snapshot of the graph, so after an edit they are rebuilt before
 * another row is looked up.
 */
#include "App/Sidebar/SidebarDrops.h"

#include "App/Sidebar/SidebarListModel.h"
#include "App/Sidebar/TwoTopicMapFixture.h"
#include "Models/MindmapGraph.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

/// Drops on the sidebar's rows, resolved against a real map graph of two topics.
class SidebarDropsTest : public TwoTopicMapTest {
protected:
    void SetUp() override {
        TwoTopicMapTest::SetUp();
        rebuild();
    }
    void rebuild() {
        const auto mapId = graph().currentMapId.get();
        rows.rebuild(graph().branches(), mapId, graph().paletteColors(mapId));
    }
    // Reads the graph and not the row snapshot, so the effect of a drop shows without a rebuild.
    std::vector<Uuid> topicOrder() {
        std::vector<Uuid> out;
        for (const auto* b : sidebar::listedBranches(graph().branches(), graph().currentMapId.get()))
            out.push_back(b->id);
        return out;
    }

    sidebar::SidebarListModel rows;
};

TEST_F(SidebarDropsTest, ASiteNodeOnAnotherTopicsHeaderMovesToItsTopLevel) {
    const auto header = rows.headerRow(boatsTopic);
    ASSERT_TRUE(header);
    const auto request = sidebar::dropSiteNode(graph(), rows, *header, 5, {birds.id, birdsTopic});
    const auto* move = std::get_if<sidebar::SiteNodeMoveRequest>(&request);
    ASSERT_TRUE(move);
    // The three trailing optionals stay empty: a header drop names the two topics and no place
    // inside the target.
    EXPECT_EQ(*move, (sidebar::SiteNodeMoveRequest{birds.id, birdsTopic, boatsTopic, std::nullopt, std::nullopt,
                                                   std::nullopt}));
}

// Any application may have written the payload: ids the map on show does not hold, and
// rows past the end, ask nothing of the map.
TEST_F(SidebarDropsTest, ForeignIdsAndMissingRowsAskNothing) {
    const auto header = rows.headerRow(boatsTopic);
    ASSERT_TRUE(header);
    const drag::Ids forged{Uuid::random(), birdsTopic};
    EXPECT_TRUE(std::holds_alternative<std::monostate>(sidebar::dropSiteNode(graph(), rows, *header, 5, forged)));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(sidebar::dropSubtopic(graph(), rows, *header, 5, forged)));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(
        sidebar::dropSiteNode(graph(), rows, rows.rows().size(), 5, {birds.id, birdsTopic})));
    const auto before = topicOrder();
    // The target row is valid here, so the unknown topic id alone has to stop the reorder.
    sidebar::dropBranch(graph(), rows, rows.rows().size() - 1, {Uuid::random(), Uuid()});
    EXPECT_EQ(topicOrder(), before);
}

TEST_F(SidebarDropsTest, ATopicOnTheNewTopicButtonGoesLastAndOnAHeaderGoesBeforeIt) {
    ASSERT_EQ(topicOrder(), (std::vector<Uuid>{birdsTopic, boatsTopic}));
    const std::size_t newTopicButton = rows.rows().size() - 1;
    ASSERT_EQ(rows.rows()[newTopicButton].kind, sidebar::SidebarRow::Kind::newTopic);
    sidebar::dropBranch(graph(), rows, newTopicButton, {birdsTopic, Uuid()});
    EXPECT_EQ(topicOrder(), (std::vector<Uuid>{boatsTopic, birdsTopic}));

    // The drop turned birds, boats into boats, birds, but the rows still hold the old order.
    // Without this the header index looked up next would be stale.
    rebuild();
    sidebar::dropBranch(graph(), rows, *rows.headerRow(boatsTopic), {birdsTopic, Uuid()});
    EXPECT_EQ(topicOrder(), (std::vector<Uuid>{birdsTopic, boatsTopic}));
}

}  // namespace
}  // namespace ombrel::test
