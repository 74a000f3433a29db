/*
 * Checks that a canvas state which lived through one change to its map ends up showing the same as
 * a state built after the change. Each case fills the shared graph, lets a first state settle,
 * applies the change, settles again, then builds a second state over the same graph, scheduler and
 * position source. Both are flattened to text, so a mismatch prints as a readable difference in
 * topics, structure hash, scales or frame items.
 */
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Models/MindmapGraphFixture.h"
#include "App/Canvas/CanvasPositionSource.h"
#include "App/Canvas/MindmapCanvasState.h"
#include "App/Canvas/PositionAnimation.h"

using namespace ombrel;

namespace {

class CanvasTopicsTest : public test::GraphTest {
public:
    void SetUp() override {
        GraphTest::SetUp();
        graph = &makeGraph();
        source = std::make_unique<CanvasPositionSource>(cache, nullptr);
    }
    void TearDown() override {
        // The states were built on references to the graph, scheduler and source, so they go
        // before the base fixture tears down.
        states.clear();
        GraphTest::TearDown();
    }
    MindmapCanvasState& makeState() {
        states.push_back(std::make_unique<MindmapCanvasState>(*graph, scheduler, *source));
        states.back()->setCanvasSize({1000, 800});
        return *states.back();
    }
    /// Draws frames until nothing moves.
    CanvasFrame frameAtRest(MindmapCanvasState& state) {
        // The comma runs a geometry pass before asking whether anything animates, so movement
        // which that pass starts is counted. At most 20 steps of 0.25 are taken, 5 in all; after
        // that the frame is returned even if something still moves.
        for (int i = 0; i < 20 && (state.geometryPass(), state.isAnimatingAnything()); ++i) {
            scheduler.advance(0.25);
            scheduler.runUntilIdle();
        }
        return state.geometryPass();
    }

    MindmapGraph* graph = nullptr;
    PositionCache cache;
    std::unique_ptr<CanvasPositionSource> source;
    // Held by pointer so that a reference from makeState() stays valid when a later call grows the
    // vector; the test keeps using the first state after making the second.
    std::vector<std::unique_ptr<MindmapCanvasState>> states;
};

/// What the state holds to draw: every topic with its site nodes (titles, pages) and
/// subtopics, in drawing order.
std::string topicsOf(MindmapCanvasState& state) {
    std::ostringstream out;
    for (const TopicTuple& t : state.visibleTopics()) {
        out << t.branch->id.toString() << " '" << t.branch->name << "':";
        for (const SiteNode* s : t.siteNodes)
            out << " " << s->id.toString() << "/" << s->title() << "/" << s->pages.size();
        out << " |";
        for (const Subtopic* s : t.subtopics) out << " " << s->id.toString() << "/" << s->name;
        out << "\n";
    }
    out << "hash " << state.structureHash() << "\n";
    // Scales are looked up in topic order, so the text does not depend on how topicScales() orders
    // its entries.
    for (const TopicTuple& t : state.visibleTopics()) out << "scale " << state.topicScales().at(t.branch->id) << "\n";
    return out.str();
}

/// What a frame draws and hit-tests: each item's kind, id, words and box.
std::string itemsOf(const CanvasFrame& frame) {
    // The stream keeps its default six significant digits, so a center at 512.34561 and one at
    // 512.34564 both print as 512.346 and compare equal.
    std::ostringstream out;
    for (const CanvasNodeItem& item : frame.items) {
        out << static_cast<int>(item.kind) << " " << item.id.toString() << " '" << item.title << "' '" << item.subtitle
            << "' " << item.center.x << "," << item.center.y << " " << item.size.width << "x" << item.size.height;
        if (item.parentCenter) out << " from " << item.parentCenter->x << "," << item.parentCenter->y;
        out << " " << item.opacity << "\n";
    }
    return out.str();
}

}  // namespace

TEST_F(CanvasTopicsTest, AChangeOfOneTopicShowsAsAFreshStateOverTheSameMapShowsIt) {
    struct Case {
        const char* name;
        std::function<void(MindmapGraph&, const std::vector<Uuid>&)> change;
    };
    const Case cases[] = {
        {"topic added",
         [](MindmapGraph& g, const std::vector<Uuid>&) {
             // The 2.5 falls between the 2 and 4 given to the last two starting topics, so the
             // newcomer is at neither end of those values.
             addBranch(g, "Added", {node("https://added.example/", "Added page")}, 1, 2.5);
         }},
        {"topic renamed",
         [](MindmapGraph& g, const std::vector<Uuid>& ids) {
             editById(g, ids[1], [](Branch& b) { b.name = "Renamed"; });
         }},
        {"page added to a site node",
         [](MindmapGraph& g, const std::vector<Uuid>& ids) {
             editById(g, ids[0],
                      [](Branch& b) { b.siteNodes[1].pages.push_back(page("https://t0s1.example/more", "More")); });
         }},
        {"site node added",
         [](MindmapGraph& g, const std::vector<Uuid>& ids) {
             editById(g, ids[2], [](Branch& b) { b.siteNodes.push_back(node("https://new.example/", "New")); });
         }},
        {"topic deleted", [](MindmapGraph& g, const std::vector<Uuid>& ids) { g.closeBranches({ids[1]}); }},
        {"site node deleted",
         [](MindmapGraph& g, const std::vector<Uuid>& ids) {
             // The node stays in the vector and only gets a deletion time, so the state has to
             // notice the mark, not a shorter list.
             editById(g, ids[0], [](Branch& b) { b.siteNodes[2].deletedAt = Date::now(); });
         }},
        {"topic hidden",
         [](MindmapGraph& g, const std::vector<Uuid>& ids) {
             editById(g, ids[2], [](Branch& b) { b.isHidden = true; });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one graph, so the previous case's states go before it is emptied and
        // refilled.
        states.clear();
        graph->setBranches({});
        std::vector<Uuid> ids;
        for (int t = 0; t < 3; ++t) {
            std::vector<SiteNode> nodes;
            for (int s = 0; s < 4; ++s) {
                const std::string host = "t" + std::to_string(t) + "s" + std::to_string(s);
                nodes.push_back(node("https://" + host + ".example/", "Page " + host));
            }
            ids.push_back(addBranch(*graph, "Topic " + std::to_string(t), nodes, 1, t * 2.0));
        }
        // Another map's topic is never among them.
        addBranch(*graph, "Elsewhere", {node("https://elsewhere.example/")}, 2, 1.0);
        MindmapCanvasState& shown = makeState();
        // A page on show: new topics do not move the view, so both states frame the same.
        shown.setCurrentPageId(graph->branches()[0].siteNodes[0].id);
        frameAtRest(shown);
        const std::string before = topicsOf(shown);

        c.change(*graph, ids);
        const CanvasFrame changed = frameAtRest(shown);
        MindmapCanvasState& fresh = makeState();
        // No case deletes the first topic or its first node: deletions hit the second topic and
        // the first topic's third node.
        fresh.setCurrentPageId(graph->branches()[0].siteNodes[0].id);
        const CanvasFrame rebuilt = frameAtRest(fresh);
        // Guards against a change that alters nothing, which would let the comparisons below pass
        // without testing an update.
        EXPECT_NE(topicsOf(shown), before);
        EXPECT_EQ(topicsOf(shown), topicsOf(fresh));
        EXPECT_FALSE(changed.items.empty());
        EXPECT_EQ(itemsOf(changed), itemsOf(rebuilt));
    }
}
