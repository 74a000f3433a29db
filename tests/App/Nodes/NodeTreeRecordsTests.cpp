/*
 * Checks what the trees read from the graph in order to draw: the topics in their order, the nodes
 * and subtopics that a frame asks for, the child counts, and the notices and revision that tell of
 * a change. The records are built once from contentsOf(graph) and read through to it, so a later
 * edit shows without building them again. A last test covers NodeDrawSettings, which combines the
 * user's settings with those of the canvas and falls back to defaults when there are no settings.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "App/Canvas/MindmapCanvasState.h"
#include "App/Nodes/NodeDrawSettings.h"
#include "App/Nodes/NodeTreeRecords.h"
#include "Models/BranchStyle.h"
#include "Models/BranchWidthOption.h"
#include "Models/GraphContents.h"
#include "Models/MindmapGraphFixture.h"
#include "Models/NodeCharacter.h"
#include "Models/SettingsManagerTestSupport.h"
#include "Models/SiteNodeDisplayMode.h"

using namespace ombrel;

namespace {

class NodeTreeRecordsTest : public test::GraphTest {
public:
    void SetUp() override {
        GraphTest::SetUp();
        graph = &makeGraph();
    }
    /// The record of the topic with the id, as the trees read it.
    std::optional<TopicDrawRecord> topic(const NodeTreeRecords& records, const Uuid& id) {
        // The walk has no early end, so every topic is visited and the matching one is copied out
        // of the callback. An unknown id leaves the result empty.
        std::optional<TopicDrawRecord> found;
        records.forEachTopic([&](const TopicDrawRecord& t) {
            if (t.id() == id) found = t;
        });
        return found;
    }
    MindmapGraph* graph = nullptr;
};

}  // namespace

// One topic has every drawn property set and the other has none, so both a lost value and a value
// leaking to the neighbour would show.
TEST_F(NodeTreeRecordsTest, ATopicReadsAsItsRecordStands) {
    const Uuid other = addBranch(*graph, "Other", {node("https://z.test/")});
    const Uuid t = addBranch(*graph, "Topic", {node("https://a.test/")});
    editById(*graph, t, [](Branch& b) {
        b.isPinned = true;
        b.isCollapsed = true;
        b.character = NodeCharacter::cloud;
        b.branchStyle = BranchStyle::dotty;
    });
    const NodeTreeRecords records(NodeTreeRecords::contentsOf(*graph));
    std::vector<Uuid> walked;
    records.forEachTopic([&](const TopicDrawRecord& r) { walked.push_back(r.id()); });
    // The walk follows the order in which the topics were added.
    EXPECT_EQ(walked, (std::vector<Uuid>{other, t}));

    const auto drawn = topic(records, t);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->name(), "Topic");
    EXPECT_TRUE(drawn->isPinned());
    EXPECT_TRUE(drawn->isCollapsed());
    EXPECT_EQ(drawn->character(), NodeCharacter::cloud);
    EXPECT_EQ(drawn->branchStyle(), BranchStyle::dotty);
    const auto plain = topic(records, other);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->isPinned());
    EXPECT_FALSE(plain->isCollapsed());
    // A character or style that was never set stays empty and is not replaced by a default, so the
    // reader can tell the two apart.
    EXPECT_FALSE(plain->character());
    EXPECT_FALSE(plain->branchStyle());
}

// The five nodes cover the cases that matter: a root, a child, one filed in a subtopic, a deleted
// child and a second root. The subtopics likewise cover a root, a nested and a deleted one.
TEST_F(NodeTreeRecordsTest, TheDrawnNodesComeInTheTopicsOrderWithTheirLinks) {
    SiteNode root = node("https://a.test/"), child = node("https://b.test/"), filed = node("https://c.test/"),
             gone = node("https://d.test/"), left = node("https://e.test/");
    Subtopic sub("Sub"), nested("Nested", sub.id), closed("Closed");
    closed.deletedAt = Date::now();
    nested.isCollapsed = true;
    child.parentId = root.id;
    child.isCollapsed = true;
    filed.subtopicId = sub.id;
    gone.parentId = root.id;
    gone.deletedAt = Date::now();
    const Uuid t = addBranch(*graph, "Topic", {root, child, filed, gone, left});
    editById(*graph, t, [&](Branch& b) { b.subtopics = {sub, nested, closed}; });
    const NodeTreeRecords records(NodeTreeRecords::contentsOf(*graph));
    const auto drawn = topic(records, t);
    ASSERT_TRUE(drawn);

    // Only what the frame draws, deleted or not, in the topic's order; nothing else read.
    const std::unordered_set<Uuid> inFrame = {left.id, child.id, root.id, gone.id, nested.id, closed.id};
    std::vector<TreeSiteNode> nodes;
    std::vector<TreeSubtopic> subtopics;
    // The filter is asked about nodes and subtopics alike. The set has no order of its own, so the
    // order of the result can only come from the topic.
    drawn->collect([&](const Uuid& id) { return inFrame.count(id) > 0; }, nodes, subtopics);
    ASSERT_EQ(nodes.size(), 4u);
    EXPECT_EQ(nodes[0].id, root.id);
    EXPECT_EQ(nodes[1].id, child.id);
    EXPECT_EQ(nodes[2].id, gone.id);
    EXPECT_EQ(nodes[3].id, left.id);
    EXPECT_EQ(nodes[1].parentId, root.id);
    EXPECT_TRUE(nodes[1].isCollapsed);
    EXPECT_FALSE(nodes[0].isCollapsed);
    EXPECT_FALSE(nodes[0].parentId);
    // Each stands for the map's own record, not a copy of it.
    const Branch& stored = byId(*graph, t);
    EXPECT_EQ(nodes[0].record, &stored.siteNodes[0]);
    // The fourth collected node is the fifth stored one, because filed at index 2 was not in the
    // frame. Comparing addresses shows that the record is the graph's own.
    EXPECT_EQ(nodes[3].record, &stored.siteNodes[4]);
    ASSERT_EQ(subtopics.size(), 2u);
    EXPECT_EQ(subtopics[0].id, nested.id);
    // The parent is named even though sub itself was not in the frame, so a link may point to a
    // subtopic that was not collected.
    EXPECT_EQ(subtopics[0].parentId, sub.id);
    EXPECT_EQ(subtopics[0].name, "Nested");
    EXPECT_TRUE(subtopics[0].isCollapsed);
    EXPECT_EQ(subtopics[1].id, closed.id);

    // A filed node keeps its subtopic.
    nodes.clear();
    subtopics.clear();
    drawn->collect([&](const Uuid& id) { return id == filed.id; }, nodes, subtopics);
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].subtopicId, sub.id);
    EXPECT_TRUE(subtopics.empty());

    // The dots of the packed-up box: live root nodes and live root subtopics.
    EXPECT_EQ(drawn->liveRootChildren(), 3);  // root, left, sub
    std::unordered_map<Uuid, int> below, inSubtopic;
    drawn->countLiveChildren(below, inSubtopic);
    // root has two children, but gone is deleted, so it counts 1. Nodes with no live children get
    // no entry, and a plain comparison of the maps checks that too.
    EXPECT_EQ(below, (std::unordered_map<Uuid, int>{{root.id, 1}}));
    EXPECT_EQ(inSubtopic, (std::unordered_map<Uuid, int>{{sub.id, 2}}));  // filed, nested
}

// The records are made before the edits on purpose: they must show the new name and a new revision
// without being rebuilt.
TEST_F(NodeTreeRecordsTest, EveryChangeNoticeIsHeardAndEditsMoveTheRevision) {
    const Uuid t = addBranch(*graph, "Topic", {node("https://a.test/")});
    const NodeTreeRecords records(NodeTreeRecords::contentsOf(*graph));
    int heard = 0;
    sigc::connection watching = NodeTreeRecords::observe(*graph, [&] { ++heard; });
    const std::uint64_t before = records.revision();
    editById(*graph, t, [](Branch& b) { b.name = "Renamed"; });
    // One edit may send more than one notice, so only "at least one" is required.
    EXPECT_GT(heard, 0);
    EXPECT_NE(records.revision(), before);
    EXPECT_EQ(topic(records, t)->name(), "Renamed");
    watching.disconnect();
    // Taken after disconnecting, so an unchanged count after the next edit proves that the handler
    // is no longer called.
    const int heardBefore = heard;
    editById(*graph, t, [](Branch& b) { b.name = "Again"; });
    EXPECT_EQ(heard, heardBefore);
}

// Goes from no settings to fresh settings, then changed settings, then the canvas on top,
// comparing each step with the one before.
TEST(NodeDrawSettings, TheTreesDrawAsTheSettingsSay) {
    const NodeDrawSettings defaults = NodeDrawSettings::of(nullptr);
    EXPECT_EQ(defaults.displayMode, SiteNodeDisplayMode::mosaic);
    EXPECT_DOUBLE_EQ(defaults.branchWidthMultiplier, branchWidthMultiplier(BranchWidthOption::medium));
    EXPECT_EQ(defaults, NodeDrawSettings());

    test::TempDir dir;
    platform::DefaultsStore store(dir / "defaults.json");
    test::MemorySecretStore secrets;
    // The store and the secrets are declared before the settings that use them, so they are
    // destroyed after them.
    SettingsManager settings(store, secrets, [] { return std::nullopt; });
    EXPECT_EQ(NodeDrawSettings::of(&settings), defaults);
    settings.siteNodeDisplayMode = SiteNodeDisplayMode::thumbstack;
    settings.branchWidth = BranchWidthOption::fat;
    const NodeDrawSettings changed = NodeDrawSettings::of(&settings);
    EXPECT_EQ(changed.displayMode, SiteNodeDisplayMode::thumbstack);
    EXPECT_DOUBLE_EQ(changed.branchWidthMultiplier, 2.0);
    EXPECT_NE(changed, defaults);

    // The canvas's small boxes double the factor; the trunks go with the constellations alone.
    CanvasSettings canvas;
    // A canvas left at its defaults must not alter what the settings gave.
    EXPECT_EQ(NodeDrawSettings::of(&settings, canvas), changed);
    canvas.smallBoxes = true;
    // The fat width gives 2.0, and the small boxes double it to 4.0. The next line shows the same
    // doubling on the default width when there are no settings.
    EXPECT_DOUBLE_EQ(NodeDrawSettings::of(&settings, canvas).branchWidthMultiplier, 4.0);
    EXPECT_DOUBLE_EQ(NodeDrawSettings::of(nullptr, canvas).branchWidthMultiplier, defaults.branchWidthMultiplier * 2);
    for (const MindmapLayoutType layout : {MindmapLayoutType::compact, MindmapLayoutType::radial,
                                           MindmapLayoutType::constellations}) {
        canvas.layoutType = layout;
        EXPECT_EQ(NodeDrawSettings::drawsTrunks(canvas), layout != MindmapLayoutType::constellations);
    }
}
