/*
 * Runs the sidebar's menu commands from their text targets against a graph of two topics. A target
 * is split by bars into command, topic, record and a last field. Pinning edits the graph directly,
 * while exploring, closing a node and merging also reach a handler, which the fixture replaces
 * with one that logs a line to compare.
 */
#include "App/Sidebar/SidebarMenuCommands.h"

#include "App/Sidebar/TwoTopicMapFixture.h"
#include "Models/MindmapGraph.h"

#include <gtest/gtest.h>

namespace ombrel::test {
namespace {

/// The sidebar's menu commands on a real map graph of two topics.
class SidebarMenuCommandsTest : public TwoTopicMapTest {
protected:
    void SetUp() override {
        TwoTopicMapTest::SetUp();
        handlers.beginHere = [this](const Uuid& branchId, const std::optional<Uuid>& subtopicId) {
            heard.push_back("begin " + branchId.toString() + (subtopicId ? " sub" : ""));
        };
        handlers.pruneSiteNode = [this](const Uuid& siteNodeId, bool subtree) {
            heard.push_back("prune " + siteNodeId.toString() + (subtree ? " tree" : ""));
        };
        handlers.mergeBranch = [this](const GraphMergeResult&) { heard.push_back("merged"); };
    }
    // Builds a well-formed target with an empty last field, for example "pin|<topic id>||" when no
    // record is given.
    std::string target(const char* what, const Uuid& topic, const std::string& record = "") {
        return std::string(what) + "|" + topic.toString() + "|" + record + "|";
    }
    // Looks the topic up afresh on each call. A topic that is not on the map counts as not pinned.
    bool pinned(const Uuid& topic) {
        for (const auto& b : graph().branches())
            if (b.id == topic) return b.isPinned;
        return false;
    }

    sidebar::MenuCommandHandlers handlers;
    std::vector<std::string> heard;
};

TEST_F(SidebarMenuCommandsTest, CommandsEditTheMapOrGoToTheirHandlers) {
    sidebar::runMenuCommand(graph(), target("pin", birdsTopic), handlers);
    EXPECT_TRUE(pinned(birdsTopic));
    sidebar::runMenuCommand(graph(), target("explore", birdsTopic), handlers);
    sidebar::runMenuCommand(graph(), target("close-node", boatsTopic, boats.id.toString()), handlers);
    // An exact match: pinning logged nothing, exploring named no subtopic, and closing a node did
    // not ask for its subtree.
    EXPECT_EQ(heard, (std::vector<std::string>{"begin " + birdsTopic.toString(), "prune " + boats.id.toString()}));
    heard.clear();
    sidebar::runMenuCommand(graph(), target("merge-topic", birdsTopic, boatsTopic.toString()), handlers);
    EXPECT_EQ(heard, std::vector<std::string>{"merged"});
}

// Targets come back from the menu later: one that is malformed, names a topic that has
// gone or merges into a topic not on the map does nothing.
TEST_F(SidebarMenuCommandsTest, MalformedOrStaleTargetsDoNothing) {
    // Ends after the topic, with the last two fields missing. It names a real topic, so running it
    // anyway would show as a pin.
    sidebar::runMenuCommand(graph(), "pin|" + birdsTopic.toString(), handlers);
    sidebar::runMenuCommand(graph(), target("pin", Uuid::random()), handlers);
    // An empty last field is accepted elsewhere, but text that is not a number voids the whole
    // target.
    sidebar::runMenuCommand(graph(), "pin|" + birdsTopic.toString() + "||not-a-number", handlers);
    EXPECT_FALSE(pinned(birdsTopic));
    sidebar::runMenuCommand(graph(), target("merge-topic", birdsTopic, Uuid::random().toString()), handlers);
    sidebar::runMenuCommand(graph(), target("close-node", birdsTopic, Uuid::random().toString()), handlers);
    EXPECT_TRUE(heard.empty());
    // Both topics remain, so the refused merge did not remove its source.
    EXPECT_EQ(graph().branches().size(), 2u);
}

}  // namespace
}  // namespace ombrel::test
