/*
 * Checks the outline built from a canvas frame: a flat list of drawn items becomes a list of
 * topics, each with a name, a rectangle and the nodes it holds. Each test writes a frame by hand
 * with mapItem, takes its Inputs from screen, changes the fields its case is about and hands both
 * to outline::outline. An item belongs to a topic through its branchId. No graph or layout takes
 * part, so the coordinates given to the items alone decide what is on screen.
 */
#include "App/Canvas/MapAccessibleOutline.h"

#include <gtest/gtest.h>

namespace {

using ombrel::CanvasFrame;
using ombrel::CanvasNodeItem;
using ombrel::CanvasRect;
using ombrel::Uuid;
namespace outline = ombrel::map_accessible;
using Kind = CanvasNodeItem::Kind;

// Every item is 100 x 40, so the expected rectangles follow from the centre: (150, 50) covers x
// 100 to 200 and y 30 to 70. A topic box is given its own id as its branch too.
CanvasNodeItem mapItem(Kind kind, const Uuid& id, const Uuid& branch, double x, double y, const std::string& title,
                       const std::string& subtitle = "") {
    CanvasNodeItem item;
    item.kind = kind;
    item.id = id;
    item.branchId = branch;
    item.center = {x, y};
    item.size = {100, 40};
    item.title = title;
    item.subtitle = subtitle;
    return item;
}

outline::Inputs screen(double width = 800) {
    outline::Inputs inputs;
    // The frame's items are placed in widget coordinates as they stand.
    inputs.rectOf = [](const CanvasNodeItem& i) {
        // Items store their centre, while CanvasRect starts at the top left corner, hence the half
        // sizes.
        return CanvasRect{i.center.x - i.size.width / 2, i.center.y - i.size.height / 2, i.size.width, i.size.height};
    };
    inputs.visible = {0, 0, width, 600};
    // The same answer for every id, and unlike any box title used here, so finding it in a result
    // proves the name came from this callback and not from an item.
    inputs.topicName = [](const Uuid&) { return std::string("From the map"); };
    return inputs;
}

// A frame draws a topic's nodes, then its box: the outline puts the box first, holding
// its nodes on screen in the frame's order, named as the map names them.
TEST(MapAccessibleOutline, TopicsHoldTheirNodesOnScreenNamedAndMarked) {
    const Uuid kites = Uuid::random(), tides = Uuid::random();
    const Uuid shop = Uuid::random(), forum = Uuid::random(), gear = Uuid::random(), chart = Uuid::random();
    CanvasFrame frame;
    frame.items = {mapItem(Kind::subtopic, gear, kites, 100, 100, "Gear"),
                   mapItem(Kind::siteNode, shop, kites, 200, 100, "Kite Shop", "kites.example"),
                   mapItem(Kind::siteNode, forum, kites, 300, 100, "", "forum.example"),
                   mapItem(Kind::topicBox, kites, kites, 150, 50, "Kites"),
                   mapItem(Kind::siteNode, chart, tides, 500, 300, "Tide Chart", "tides.example"),
                   mapItem(Kind::topicBox, tides, tides, 500, 250, "Tides")};
    // These indexes follow the list above: 2 is the forum node, 3 the Kites box and 5 the Tides
    // box. Reordering the list means changing them too.
    frame.items[2].isCurrent = true;
    frame.items[3].isCollapsed = false;
    frame.items[5].isCollapsed = true;
    auto inputs = screen();
    // A node can be marked in two ways: forum through its item's isCurrent, chart only through
    // this id. Shop has neither and must stay unmarked.
    inputs.selectedSiteNode = chart;

    const auto topics = outline::outline(frame, inputs);
    // The sizes are asserted rather than expected because the lines after them index into the
    // lists.
    ASSERT_EQ(topics.size(), 2u);
    EXPECT_EQ(topics[0].name, "Kites");
    EXPECT_EQ(topics[0].description, "Topic");
    EXPECT_EQ(topics[0].rect, (CanvasRect{100, 30, 100, 40})) << "where its box is drawn";
    ASSERT_EQ(topics[0].children.size(), 3u);
    EXPECT_EQ(topics[0].children[0].name, "Gear");
    EXPECT_EQ(topics[0].children[0].description, "Subtopic");
    EXPECT_EQ(topics[0].children[1].name, "Kite Shop");
    EXPECT_EQ(topics[0].children[1].description, "Website, kites.example");
    EXPECT_FALSE(topics[0].children[1].selected);
    EXPECT_EQ(topics[0].children[2].name, "forum.example") << "a page without a title goes by its site";
    EXPECT_TRUE(topics[0].children[2].selected) << "the current site node";
    EXPECT_EQ(topics[1].name, "Tides");
    EXPECT_TRUE(topics[1].collapsed);
    ASSERT_EQ(topics[1].children.size(), 1u);
    EXPECT_TRUE(topics[1].children[0].selected) << "the site node picked on the map";
}

// What lies off screen is left out; a topic whose box is off screen stands where its
// nodes on screen are and takes its name from the map; the entries stop at the limit.
TEST(MapAccessibleOutline, OnlyWhatIsOnScreenUpToTheLimit) {
    const Uuid topic = Uuid::random();
    CanvasFrame frame;
    // With 800 x 600 visible, the first two nodes lie wholly inside. The third starts at x 1950
    // and the box ends at x -450, so both are fully outside.
    frame.items = {mapItem(Kind::siteNode, Uuid::random(), topic, 100, 100, "On screen"),
                   mapItem(Kind::siteNode, Uuid::random(), topic, 300, 200, "Also on screen"),
                   mapItem(Kind::siteNode, Uuid::random(), topic, 2000, 100, "Far right"),
                   mapItem(Kind::topicBox, topic, topic, -500, 100, "Box off screen")};
    struct Case {
        const char* what;
        std::size_t limit;
        std::vector<std::string> nodes;
    };
    // The limit counts topics as well as nodes: with 2, the topic takes one entry and leaves room
    // for a single node, though two are on screen.
    const Case cases[] = {
        {"no limit reached", 400, {"On screen", "Also on screen"}},
        {"the topic and one node", 2, {"On screen"}},
    };
    for (const auto& c : cases) {
        auto inputs = screen();
        inputs.limit = c.limit;
        const auto topics = outline::outline(frame, inputs);
        ASSERT_EQ(topics.size(), 1u) << c.what;
        EXPECT_EQ(topics[0].name, "From the map") << c.what;
        std::vector<std::string> names;
        for (const auto& node : topics[0].children) names.push_back(node.name);
        EXPECT_EQ(names, c.nodes) << c.what;
        // The first node's rectangle: centre (100, 100) less half of 100 x 40.
        CanvasRect expected{50, 80, 100, 40};
        // With both nodes the union runs from (50, 80) to (350, 220), which is 300 x 140. Under
        // the limit of 2 the topic covers only the node it lists.
        if (c.nodes.size() == 2) expected = expected.united({250, 180, 100, 40});
        EXPECT_EQ(topics[0].rect, expected) << c.what << ": the union of its nodes on screen";
    }
}

}  // namespace
